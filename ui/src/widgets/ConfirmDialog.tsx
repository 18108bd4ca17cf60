import { useState } from 'react';
import { errorText } from '../gateway/gateway';
import { useI18n } from '../lib/useI18n';
import { Alert } from './Alert';
import { Modal } from './Modal';
import '../styles/desk.css';

interface ConfirmDialogProps {
  title: string;
  /** What will happen, in plain words: the question the user answers. */
  message: string;
  /** The destructive button's label, naming the act ("Disable account"). */
  confirmLabel: string;
  /** Runs the act; a failure stays in the dialog, which closes only through `onCancel`. */
  onConfirm: () => Promise<void>;
  onCancel: () => void;
  testId?: string;
}

/**
 * Asks once before something that cannot be undone. "Cancel" holds the focus, so Enter or Escape
 * never do the harm; the destructive button stands apart at the other end of the footer.
 */
export function ConfirmDialog({
  title,
  message,
  confirmLabel,
  onConfirm,
  onCancel,
  testId = 'confirm-dialog',
}: ConfirmDialogProps) {
  const { t } = useI18n();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  const confirm = async () => {
    setBusy(true);
    setError('');
    try {
      await onConfirm();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  return (
    <Modal
      title={title}
      onClose={onCancel}
      size="small"
      closable={!busy}
      testId={testId}
      footer={
        <div className="confirm-footer">
          <button
            type="button"
            className="button button-danger"
            disabled={busy}
            onClick={() => void confirm()}
            data-testid="confirm-destructive"
          >
            {confirmLabel}
          </button>
          <button
            type="button"
            className="button"
            disabled={busy}
            onClick={onCancel}
            data-autofocus
          >
            {t('Cancel')}
          </button>
        </div>
      }
    >
      <p className="confirm-message">{message}</p>
      {error && <Alert>{error}</Alert>}
    </Modal>
  );
}
