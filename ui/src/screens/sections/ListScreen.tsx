import { Download } from 'lucide-react';
import { useMemo } from 'react';
import { gateway } from '../../gateway/gateway';
import { lookupCode } from '../../lib/codes';
import { textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import { usePageCommand } from '../../shell/pageCommands';
import { CodeScanner } from '../../widgets/CodeScanner';
import { RecordTable } from '../../widgets/RecordTable';
import { LoadState } from '../shared/LoadState';
import { currencyOf, type ScreenProps } from '../shared/screenProps';
import { useCsvExport, useSectionRows } from '../shared/sectionRows';
import { genericColumns } from './genericColumns';

/** A section's records in the shared table, as the backend lists them. */
export function ListScreen({ section, settings, refresh, refreshAll }: ScreenProps) {
  const { t } = useI18n();
  const records = useSectionRows(section, refresh);
  const exportCsv = useCsvExport();
  const rows = useMemo(() => records.value ?? [], [records.value]);
  const columns = useMemo(() => genericColumns(rows, currencyOf(settings)), [rows, settings]);

  usePageCommand('export', () => void exportCsv(section.key, rows));

  const scan = async (code: string) => {
    const [products, assets] = await Promise.all([
      gateway.execute('list', { kind: 'inventory' }),
      gateway.execute('list', { kind: 'assets' }),
    ]);
    const match = lookupCode(code, products, assets);
    if (!match)
      throw new Error('Code not found. Choose Add product and scan it to register a new product.');
    const name = textField(match.product, 'name');
    return match.asset ? `${name} · ${textField(match.asset, 'tag')}` : name;
  };

  return (
    <div className="screen">
      {section.key === 'Inventory' && (
        <CodeScanner label={t('Scan or type a product code')} onCode={scan} />
      )}
      <LoadState error={records.error} waiting={records.value === undefined} onRetry={refreshAll} />
      {records.value && (
        <RecordTable
          rows={rows}
          columns={columns}
          actions={
            section.list && (
              <button
                type="button"
                className="button"
                onClick={() => void exportCsv(section.key, rows)}
                title="Alt+E"
              >
                <Download size={15} aria-hidden /> {t('Export CSV')}
              </button>
            )
          }
        />
      )}
    </div>
  );
}
