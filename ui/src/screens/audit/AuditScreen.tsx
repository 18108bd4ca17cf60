import { formatDateTime } from '../../lib/datetime';
import { textField } from '../../lib/records';
import type { Column } from '../../widgets/RecordTable';
import { SectionTable } from '../shared/SectionTable';
import type { ScreenProps } from '../shared/screenProps';
import { useSectionRows } from '../shared/sectionRows';

const COLUMNS: readonly Column[] = [
  { key: 'created_at', label: 'Time', render: (row) => formatDateTime(row.created_at) },
  { key: 'employee', label: 'Employee' },
  { key: 'action', label: 'Action' },
  {
    key: 'entity_id',
    label: 'Record ID',
    render: (row) => <span className="record-id">{textField(row, 'entity_id')}</span>,
  },
  { key: 'details', label: 'Details' },
];

/** The newest audit entries, read-only. */
export function AuditScreen({ section, refresh, refreshAll }: ScreenProps) {
  const records = useSectionRows(section, refresh);

  return (
    <div className="screen">
      <SectionTable section={section} records={records} refreshAll={refreshAll} columns={COLUMNS} />
    </div>
  );
}
