import { Download } from 'lucide-react';
import { useMemo } from 'react';
import type { Row } from '../../gateway/actions';
import type { Loaded } from '../../lib/useLoad';
import { useI18n } from '../../lib/useI18n';
import { usePageCommand } from '../../shell/pageCommands';
import type { Section } from '../../shell/sections';
import { RecordTable, type Column } from '../../widgets/RecordTable';
import { LoadState } from './LoadState';
import { useCsvExport } from './sectionRows';

interface SectionTableProps {
  section: Section;
  /** The section's rows, as useSectionRows loads them. */
  records: Loaded<Row[]>;
  columns: readonly Column[];
  refreshAll: () => void;
  onOpen?: (row: Row) => void;
  emptyTitle?: string;
}

/**
 * A section's list: its load state, then the record table with "Export CSV" (also Alt+E), which
 * saves the section's rows under the section's name.
 */
export function SectionTable({
  section,
  records,
  columns,
  refreshAll,
  onOpen,
  emptyTitle,
}: SectionTableProps) {
  const { t } = useI18n();
  const exportCsv = useCsvExport();
  const rows = useMemo(() => records.value ?? [], [records.value]);
  const exportRows = () => void exportCsv(section.key, rows);
  usePageCommand('export', exportRows);

  return (
    <>
      <LoadState error={records.error} waiting={records.value === undefined} onRetry={refreshAll} />
      {records.value && (
        <RecordTable
          rows={rows}
          columns={columns}
          onOpen={onOpen}
          emptyTitle={emptyTitle}
          actions={
            <button type="button" className="button" onClick={exportRows} title="Alt+E">
              <Download size={15} aria-hidden /> {t('Export CSV')}
            </button>
          }
        />
      )}
    </>
  );
}
