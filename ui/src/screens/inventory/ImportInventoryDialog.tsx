import { useCallback, useId, useMemo, useState } from 'react';
import type { Row } from '../../gateway/actions';
import { errorText, gateway } from '../../gateway/gateway';
import { formatMoney } from '../../lib/amount';
import { countText } from '../../lib/labels';
import { textField } from '../../lib/records';
import { useLoad } from '../../lib/useLoad';
import { Alert } from '../../widgets/Alert';
import { Modal } from '../../widgets/Modal';
import { RecordTable, type Column } from '../../widgets/RecordTable';
import {
  checkImportSize,
  importPayload,
  importResultLine,
  parseImportCsv,
  previewProblems,
  PRICE_COLUMNS,
  type ImportRow,
} from './csvImport';

/** A price cell as the currency reads it, when it is whole minor units. */
const priceText = (cell: string | undefined, currency: string) =>
  /^\d+$/.test((cell ?? '').trim()) ? formatMoney(Number(cell), currency) : '—';

function previewColumns(currency: string): Column[] {
  return [
    { key: 'sku', label: 'SKU' },
    { key: 'name', label: 'Name' },
    {
      key: 'problems',
      label: 'Check',
      render: (row) =>
        textField(row, 'problems') === '' ? (
          <span className="badge badge-green">Ready</span>
        ) : (
          <span className="import-problem" data-testid="import-problem">
            {textField(row, 'problems')}
          </span>
        ),
    },
    { key: 'quantity', label: 'Quantity', align: 'end' },
    { key: 'daily', label: 'Daily (minor units)', align: 'end' },
    {
      key: 'daily_shown',
      label: `Daily in ${currency}`,
      align: 'end',
      render: (row) => priceText(textField(row, 'daily'), currency),
    },
    {
      key: 'other_prices',
      label: 'Other prices',
      render: (row) =>
        PRICE_COLUMNS.filter((column) => column !== 'daily' && textField(row, column) !== '')
          .map((column) => `${column} ${priceText(textField(row, column), currency)}`)
          .join(' · ') || '—',
    },
  ];
}

const previewRow = ({ row, values }: ImportRow, problems: readonly string[]) => ({
  ...values,
  row,
  problems: problems.join('; '),
});

// What the preview checks SKUs and prices against: the stored products and the currency.
const loadContext = async () => {
  const [products, settings] = await Promise.all([
    gateway.execute('list', { kind: 'inventory' }),
    gateway.execute('settings'),
  ]);
  const currency = typeof settings.currency === 'string' ? settings.currency.trim() : 'LKR';
  return {
    skus: new Set(products.map((product: Row) => textField(product, 'sku').trim().toLowerCase())),
    currency: currency || 'LKR',
  };
};

const NO_ROWS: ImportRow[] = [];

type Stage =
  | { step: 'choose'; error: string }
  | { step: 'preview'; rows: ImportRow[] }
  | { step: 'running'; rows: ImportRow[]; done: number }
  | { step: 'finished'; rows: ImportRow[]; lines: string[] };

interface ImportInventoryDialogProps {
  onClose: () => void;
  /** Rows were saved: the inventory list should be read again. */
  onImported: () => void;
}

/** "Import inventory CSV": new quantity products from a price list, saved one row at a time. */
export function ImportInventoryDialog({ onClose, onImported }: ImportInventoryDialogProps) {
  const inputId = useId();
  const [stage, setStage] = useState<Stage>({ step: 'choose', error: '' });
  const context = useLoad(useCallback(loadContext, []));
  const skus = context.value?.skus;
  const currency = context.value?.currency ?? 'LKR';

  const choose = async (file: File | undefined) => {
    if (!file) return;
    try {
      checkImportSize(file.size);
      const rows = parseImportCsv(await file.text());
      setStage({ step: 'preview', rows });
    } catch (error) {
      setStage({ step: 'choose', error: errorText(error) });
    }
  };

  // Rows go one by one, in order, so each failure names its own row and the rest still import.
  // A row the preview refused is reported as failed without being sent.
  const run = async (rows: ImportRow[], refused: readonly string[][]) => {
    const lines: string[] = [];
    for (const [index, row] of rows.entries()) {
      setStage({ step: 'running', rows, done: index });
      let error: string | null = refused[index].length > 0 ? refused[index].join('; ') : null;
      try {
        if (error === null) await gateway.execute('product.create', importPayload(row.values));
      } catch (failure) {
        error = errorText(failure);
      }
      lines.push(importResultLine(row, error));
    }
    setStage({ step: 'finished', rows, lines });
    onImported();
  };

  const rows = stage.step === 'choose' ? NO_ROWS : stage.rows;
  const running = stage.step === 'running';
  const problems = useMemo(() => previewProblems(rows, skus ?? new Set()), [rows, skus]);
  const preview = useMemo(
    () => rows.map((row, index) => previewRow(row, problems[index])),
    [rows, problems],
  );
  const columns = useMemo(() => previewColumns(currency), [currency]);
  const refusedCount = problems.filter((found) => found.length > 0).length;
  return (
    <Modal
      title="Import inventory CSV"
      onClose={onClose}
      size="large"
      closable={!running}
      testId="import-dialog"
    >
      <p className="dialog-intro">
        Import new quantity-based products. Required columns: sku, name, quantity, daily. All price
        columns use integer minor units. Existing SKUs are rejected. Each row is saved separately;
        results identify any failed rows.
      </p>
      <div className="field import-file">
        <label htmlFor={inputId}>CSV file</label>
        <input
          id={inputId}
          type="file"
          accept=".csv,text/csv"
          disabled={stage.step === 'running' || stage.step === 'finished'}
          onChange={(event) => void choose(event.target.files?.[0])}
        />
      </div>
      {stage.step === 'choose' && stage.error && <Alert>{stage.error}</Alert>}
      {context.error && <Alert>{context.error}</Alert>}
      {stage.step === 'preview' && refusedCount > 0 && (
        <Alert>
          {`${refusedCount === 1 ? '1 row' : `${refusedCount} rows`} cannot be imported as written: fix the file and choose it again, or import the others.`}
        </Alert>
      )}
      {rows.length > 0 && (
        <RecordTable rows={preview} columns={columns} rowKey={(row) => String(row.row)} />
      )}
      {stage.step === 'running' && (
        <div className="import-progress" role="status">
          <progress max={rows.length} value={stage.done} />
          <span>
            Saving row {stage.done + 1} of {rows.length}
          </span>
        </div>
      )}
      {stage.step === 'finished' && (
        <ul className="import-results" data-testid="import-results">
          {stage.lines.map((line) => (
            <li key={line} className={line.includes('FAILED') ? 'failed' : undefined}>
              {line}
            </li>
          ))}
        </ul>
      )}
      <div className="form-actions">
        <button type="button" className="button" onClick={onClose} disabled={running}>
          Close
        </button>
        <button
          type="button"
          className="button button-primary"
          disabled={
            stage.step !== 'preview' || rows.length === 0 || (context.loading && !context.value)
          }
          onClick={() => void run(rows, problems)}
          data-testid="import-run"
        >
          {running ? 'Importing…' : `Import ${countText(rows.length, 'products', 'en')}`}
        </button>
      </div>
    </Modal>
  );
}
