import { Download } from 'lucide-react';
import { useMemo } from 'react';
import { formatDateTime } from '../../lib/datetime';
import { textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import { usePageCommand } from '../../shell/pageCommands';
import { RecordTable, type Column } from '../../widgets/RecordTable';
import { LoadState } from '../shared/LoadState';
import type { ScreenProps } from '../shared/screenProps';
import { useCsvExport, useSectionRows } from '../shared/sectionRows';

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
  const { t } = useI18n();
  const records = useSectionRows(section, refresh);
  const exportCsv = useCsvExport();
  const rows = useMemo(() => records.value ?? [], [records.value]);

  usePageCommand('export', () => void exportCsv(section.key, rows));

  return (
    <div className="screen">
      <LoadState error={records.error} waiting={records.value === undefined} onRetry={refreshAll} />
      {records.value && (
        <RecordTable
          rows={rows}
          columns={COLUMNS}
          actions={
            <button
              type="button"
              className="button"
              onClick={() => void exportCsv(section.key, rows)}
              title="Alt+E"
            >
              <Download size={15} aria-hidden /> {t('Export CSV')}
            </button>
          }
        />
      )}
    </div>
  );
}
