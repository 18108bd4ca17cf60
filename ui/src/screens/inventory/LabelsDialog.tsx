import { FileDown, Printer } from 'lucide-react';
import { useId, useMemo, useState } from 'react';
import { printPdf } from '../../documents/print';
import { save_pdf } from '../../documents/savePdf';
import { errorText, gateway } from '../../gateway/gateway';
import { readStored, writeStored } from '../../lib/preferences';
import { useI18n } from '../../lib/useI18n';
import { Alert } from '../../widgets/Alert';
import { Modal } from '../../widgets/Modal';
import {
  DEFAULT_LAYOUTS,
  SHEET_COLUMNS,
  firstSheet,
  labelSideError,
  labelsRequest,
  layoutToStore,
  sheetCount,
  storedLayout,
  type LabelItem,
  type LabelLayout,
} from './labelsPlan';
import '../../styles/labels.css';

const LAYOUT_KEY = 'korvel_label_layout';

interface LabelsDialogProps {
  /** The labels on offer, every one chosen at first. */
  items: readonly LabelItem[];
  /** The saved file's name, without ".pdf". */
  fileName: string;
  onClose: () => void;
}

/**
 * "Print labels": which of the offered labels to print, on an A4 sheet of 24 from a chosen
 * position or one per page for a label printer; the backend draws the PDF, saved or printed here.
 */
export function LabelsDialog({ items, fileName, onClose }: LabelsDialogProps) {
  const { t } = useI18n();
  const [layout, setLayout] = useState<LabelLayout>(() => storedLayout(readStored(LAYOUT_KEY)));
  const [size, setSize] = useState(() => {
    const single = layout.kind === 'single' ? layout : DEFAULT_LAYOUTS.single;
    return { width: String(single.widthMm), height: String(single.heightMm) };
  });
  const [unchosen, setUnchosen] = useState<ReadonlySet<string>>(() => new Set());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const widthId = useId();
  const heightId = useId();

  const chosen = useMemo(() => items.filter((item) => !unchosen.has(item.key)), [items, unchosen]);
  const widthError = labelSideError(size.width);
  const heightError = labelSideError(size.height);
  const sizeErrors = layout.kind === 'single' && (widthError !== null || heightError !== null);
  const start = layout.kind === 'sheet' ? layout.start : 1;
  const pages = layout.kind === 'sheet' ? sheetCount(chosen.length, start) : chosen.length;

  const choose = (key: string, isChosen: boolean) =>
    setUnchosen((before) => {
      const next = new Set(before);
      if (isChosen) next.delete(key);
      else next.add(key);
      return next;
    });
  const pickLayout = (kind: LabelLayout['kind']) =>
    setLayout(
      kind === 'sheet'
        ? DEFAULT_LAYOUTS.sheet
        : { kind: 'single', widthMm: Number(size.width), heightMm: Number(size.height) },
    );
  const typeSize = (next: { width: string; height: string }) => {
    setSize(next);
    setLayout({ kind: 'single', widthMm: Number(next.width), heightMm: Number(next.height) });
  };

  // The PDF is drawn afresh for each button, so it always matches what the dialog shows.
  const run = async (deliver: (pdf: { base64: string }) => Promise<boolean>) => {
    setBusy(true);
    setError('');
    try {
      const pdf = await gateway.execute('labels.render', labelsRequest(chosen, layout));
      writeStored(LAYOUT_KEY, layoutToStore(layout));
      if (await deliver(pdf)) onClose();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const countLine =
    layout.kind === 'sheet'
      ? `${chosen.length} ${t(chosen.length === 1 ? 'label' : 'labels')} · ${pages} ${t(pages === 1 ? 'sheet' : 'sheets')}`
      : `${chosen.length} ${t(chosen.length === 1 ? 'label' : 'labels')} · ${t('one per page')}`;

  return (
    <Modal
      title={t('Print labels')}
      onClose={onClose}
      size="large"
      closable={!busy}
      testId="labels-dialog"
    >
      <div className="labels-dialog">
        <section className="labels-choice">
          <div className="labels-choice-head">
            <strong data-testid="labels-count">{countLine}</strong>
            <span className="button-row">
              <button
                type="button"
                className="button labels-toggle"
                onClick={() => setUnchosen(new Set())}
              >
                {t('All')}
              </button>
              <button
                type="button"
                className="button labels-toggle"
                onClick={() => setUnchosen(new Set(items.map((item) => item.key)))}
              >
                {t('None')}
              </button>
            </span>
          </div>
          <ul className="labels-list">
            {items.map((item) => (
              <li key={item.key}>
                <label className="labels-item">
                  <input
                    type="checkbox"
                    checked={!unchosen.has(item.key)}
                    onChange={(event) => choose(item.key, event.target.checked)}
                  />
                  <code>{item.code}</code>
                  <span className="muted">{item.name}</span>
                </label>
              </li>
            ))}
          </ul>
        </section>
        <section className="labels-layout">
          <div className="segmented" role="group" aria-label={t('Layout')}>
            <button
              type="button"
              aria-pressed={layout.kind === 'sheet'}
              onClick={() => pickLayout('sheet')}
            >
              {t('A4 sheet, 3 × 8')}
            </button>
            <button
              type="button"
              aria-pressed={layout.kind === 'single'}
              onClick={() => pickLayout('single')}
            >
              {t('Label printer')}
            </button>
          </div>
          {layout.kind === 'sheet' ? (
            <div className="field">
              <span>
                {t('Start at position')} {start}
              </span>
              <div
                className="label-sheet"
                style={{ gridTemplateColumns: `repeat(${SHEET_COLUMNS}, 1fr)` }}
                data-testid="label-sheet"
              >
                {firstSheet(chosen.length, start).map((state, index) => (
                  <button
                    key={index}
                    type="button"
                    className={`label-cell label-cell-${state}`}
                    aria-pressed={index + 1 === start}
                    aria-label={`${t('Position')} ${index + 1}`}
                    onClick={() => setLayout({ kind: 'sheet', start: index + 1 })}
                  >
                    {index + 1}
                  </button>
                ))}
              </div>
              <p className="field-help">
                {t(
                  'Positions before the start stay empty, so a partly used sheet can be finished.',
                )}
              </p>
            </div>
          ) : (
            <div className="field-pair">
              <div className="field">
                <label htmlFor={widthId}>{t('Width (mm)')}</label>
                <input
                  id={widthId}
                  type="number"
                  min={20}
                  max={200}
                  step="any"
                  value={size.width}
                  aria-invalid={widthError !== null}
                  onChange={(event) => typeSize({ ...size, width: event.target.value })}
                />
                {widthError && <span className="field-error">{t(widthError)}</span>}
              </div>
              <div className="field">
                <label htmlFor={heightId}>{t('Height (mm)')}</label>
                <input
                  id={heightId}
                  type="number"
                  min={20}
                  max={200}
                  step="any"
                  value={size.height}
                  aria-invalid={heightError !== null}
                  onChange={(event) => typeSize({ ...size, height: event.target.value })}
                />
                {heightError && <span className="field-error">{t(heightError)}</span>}
              </div>
            </div>
          )}
        </section>
      </div>
      {error && <Alert>{error}</Alert>}
      <div className="form-actions">
        <button type="button" className="button" onClick={onClose} disabled={busy}>
          {t('Close')}
        </button>
        <button
          type="button"
          className="button"
          disabled={busy || chosen.length === 0 || sizeErrors}
          onClick={() => void run((pdf) => save_pdf(pdf, fileName))}
        >
          <FileDown size={15} aria-hidden /> {t('Save PDF')}
        </button>
        <button
          type="button"
          className="button button-primary"
          disabled={busy || chosen.length === 0 || sizeErrors}
          onClick={() => void run((pdf) => printPdf(pdf, t('Labels')))}
        >
          <Printer size={15} aria-hidden /> {t('Print')}
        </button>
      </div>
    </Modal>
  );
}
