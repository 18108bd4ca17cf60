import { Download } from 'lucide-react';
import { usePageCommand } from '../../frame/pageCommands';
import type { Section } from '../../frame/sections';
import type { Row } from '../../gateway/actions';
import { useI18n } from '../../lib/useI18n';
import { RecordTable, type Column } from '../../widgets/RecordTable';
import { loadSectionRows, useCsvExport, useSectionPages } from './sectionRows';

interface SectionTableProps {
  section: Section;
  /** Changes whenever the records should be read again. */
  refresh: number;
  columns: readonly Column[];
  onOpen?: (row: Row) => void;
  emptyTitle?: string;
}

/**
 * A section's list, read a page at a time, with "Export CSV" (also Alt+E), which saves every row
 * of the section under the section's name.
 */
export function SectionTable({ section, refresh, columns, onOpen, emptyTitle }: SectionTableProps) {
  const { t } = useI18n();
  const source = useSectionPages(section);
  const exportCsv = useCsvExport();
  const exportRows = () => void exportCsv(section.key, loadSectionRows(section));
  usePageCommand('export', exportRows);

  return (
    <RecordTable
      source={source}
      refresh={refresh}
      columns={columns}
      onOpen={onOpen}
      emptyTitle={emptyTitle}
      actions={
        <button type="button" className="button" onClick={exportRows} title="Alt+E">
          <Download size={15} aria-hidden /> {t('Export CSV')}
        </button>
      }
    />
  );
}
