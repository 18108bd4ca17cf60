import { Printer } from 'lucide-react';
import { useEffect, useId, useState } from 'react';
import type { PrinterPick, PrintRequest } from './print';
import { useI18n } from '../lib/useI18n';
import { Alert } from '../widgets/Alert';
import { Modal } from '../widgets/Modal';
import '../styles/printDialog.css';

interface PrintDialogProps {
  request: PrintRequest;
  onPrint: (pick: PrinterPick) => void;
  onCancel: () => void;
}

/** Chooses the printer for one document, the computer's default preselected. */
export function PrintDialog({ request, onPrint, onCancel }: PrintDialogProps) {
  const { t } = useI18n();
  const group = useId();
  const [printer, setPrinter] = useState(request.preselected);
  const [always, setAlways] = useState(false);
  const { printers } = request;
  const none = printers.length === 0;

  // Ctrl+P again while choosing is the same request: it must not open the browser's own print.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.ctrlKey && event.code === 'KeyP') event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return (
    <Modal
      title={t('Print')}
      onClose={onCancel}
      size="small"
      testId="print-dialog"
      footer={
        none ? (
          <button type="button" className="button" onClick={onCancel}>
            {t('Close')}
          </button>
        ) : (
          <>
            <button type="button" className="button" onClick={onCancel}>
              {t('Cancel')}
            </button>
            <button
              type="button"
              className="button button-primary"
              disabled={printer === ''}
              onClick={() => onPrint({ printer, always })}
              data-testid="print-confirm"
            >
              <Printer size={15} aria-hidden /> {t('Print')}
            </button>
          </>
        )
      }
    >
      <p className="dialog-intro print-title">{request.title}</p>
      {none ? (
        <Alert tone="info">
          <strong>{t('No printer is set up on this computer')}</strong>
          <br />
          {t('Add a printer in the system’s printer settings, then print again.')}
        </Alert>
      ) : (
        <>
          <div className="printer-list" role="radiogroup" aria-label={t('Printer')}>
            {printers.map((choice) => (
              <label key={choice.name} className="printer-choice">
                <input
                  type="radio"
                  name={group}
                  value={choice.name}
                  checked={printer === choice.name}
                  onChange={() => setPrinter(choice.name)}
                  data-autofocus={choice.name === request.preselected ? true : undefined}
                />
                <span className="printer-names">
                  <strong>{choice.description}</strong>
                  {choice.description !== choice.name && (
                    <span className="muted">{choice.name}</span>
                  )}
                </span>
                {choice.default && <span className="printer-default">{t('Default')}</span>}
              </label>
            ))}
          </div>
          <label className="print-always">
            <input
              type="checkbox"
              checked={always}
              onChange={(event) => setAlways(event.target.checked)}
              data-testid="print-always"
            />
            {t('Always use this printer')}
          </label>
        </>
      )}
    </Modal>
  );
}
