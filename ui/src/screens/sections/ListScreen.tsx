import { Download, RotateCw } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import type { ListKind, Row } from '../../gateway/actions';
import { errorText, gateway } from '../../gateway/gateway';
import { lookupCode } from '../../lib/codes';
import { textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import { Alert } from '../../widgets/Alert';
import { CodeScanner } from '../../widgets/CodeScanner';
import { RecordTable } from '../../widgets/RecordTable';
import { Spinner } from '../../widgets/Spinner';
import { genericColumns } from './genericColumns';

interface ListScreenProps {
  kind: ListKind;
  /** Only rows with one of these statuses. */
  statuses?: readonly string[];
  /** Every change reloads the list. */
  refresh: number;
  onRetry: () => void;
  onRows: (rows: readonly Row[]) => void;
  onExport?: () => void;
  withScanner?: boolean;
  currency: string;
}

type Load =
  { state: 'loading' } | { state: 'failed'; message: string } | { state: 'loaded'; rows: Row[] };

/** A section's records in the shared table, as the backend lists them. */
export function ListScreen({
  kind,
  statuses,
  refresh,
  onRetry,
  onRows,
  onExport,
  withScanner,
  currency,
}: ListScreenProps) {
  const { t } = useI18n();
  const [load, setLoad] = useState<Load>({ state: 'loading' });

  useEffect(() => {
    // A load that finishes after the user moved on is dropped.
    let live = true;
    setLoad((current) => (current.state === 'loaded' ? current : { state: 'loading' }));
    gateway
      .execute('list', { kind })
      .then((all) => {
        if (!live) return;
        const rows = statuses
          ? all.filter((row) => statuses.includes(textField(row, 'status')))
          : all;
        setLoad({ state: 'loaded', rows });
        onRows(rows);
      })
      .catch((error) => live && setLoad({ state: 'failed', message: errorText(error) }));
    return () => {
      live = false;
    };
    // onRows is a fresh closure each render; the list depends only on what is asked for.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [kind, statuses, refresh]);

  const rows = useMemo(() => (load.state === 'loaded' ? load.rows : []), [load]);
  const columns = useMemo(() => genericColumns(rows, currency), [rows, currency]);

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
      {withScanner && <CodeScanner label={t('Scan or type a product code')} onCode={scan} />}
      {load.state === 'failed' && (
        <Alert
          action={
            <button type="button" className="button" onClick={onRetry}>
              <RotateCw size={15} aria-hidden /> {t('Retry')}
            </button>
          }
        >
          {load.message}
        </Alert>
      )}
      {load.state === 'loading' ? (
        <div className="card loading-card">
          <Spinner label={t('Loading local records…')} />
        </div>
      ) : (
        load.state === 'loaded' && (
          <RecordTable
            rows={rows}
            columns={columns}
            actions={
              onExport && (
                <button type="button" className="button" onClick={onExport} title="Alt+E">
                  <Download size={15} aria-hidden /> {t('Export CSV')}
                </button>
              )
            }
          />
        )
      )}
    </div>
  );
}
