import { formatDateTime } from '../../lib/datetime';
import { textField } from '../../lib/records';
import type { Column } from '../../widgets/RecordTable';
import { SectionTable } from '../shared/SectionTable';
import type { ScreenProps } from '../shared/screenProps';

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

/** The audit trail, newest first, read-only. */
export function AuditScreen({ section, refresh }: ScreenProps) {
  return (
    <div className="screen">
      <SectionTable section={section} refresh={refresh} columns={COLUMNS} />
    </div>
  );
}
