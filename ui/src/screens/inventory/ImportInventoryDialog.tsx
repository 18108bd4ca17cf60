import { useId, useMemo, useState } from 'react';
import { errorText, gateway } from '../../gateway/gateway';
import { Alert } from '../../widgets/Alert';
import { Modal } from '../../widgets/Modal';
import { RecordTable, type Column } from '../../widgets/RecordTable';
import {
  checkImportSize,
  importPayload,
  importResultLine,
  parseImportCsv,
  type ImportRow,
} from './csvImport';

const PREVIEW_COLUMNS: readonly Column[] = [
  { key: 'sku', label: 'SKU' },
  { key: 'name', label: 'Name' },
  { key: 'quantity', label: 'Quantity', align: 'end' },
  { key: 'daily', label: 'Daily (minor units)', align: 'end' },
];

const previewRow = ({ row, values }: ImportRow) => ({
  row,
  sku: values.sku,
  name: values.name,
  quantity: values.quantity,
  daily: values.daily,
});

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
  const run = async (rows: ImportRow[]) => {
    const lines: string[] = [];
    for (const [index, row] of rows.entries()) {
      setStage({ step: 'running', rows, done: index });
      let error: string | null = null;
      try {
        await gateway.execute('product.create', importPayload(row.values));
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
  const preview = useMemo(() => rows.map(previewRow), [rows]);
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
      {rows.length > 0 && (
        <RecordTable rows={preview} columns={PREVIEW_COLUMNS} rowKey={(row) => String(row.row)} />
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
          disabled={stage.step !== 'preview' || rows.length === 0}
          onClick={() => void run(rows)}
          data-testid="import-run"
        >
          {running ? 'Importing…' : `Import ${rows.length} products`}
        </button>
      </div>
    </Modal>
  );
}
