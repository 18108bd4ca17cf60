import { Mail, Send } from 'lucide-react';
import { useEffect, useId, useState } from 'react';
import type { BookingDetail } from '../../gateway/actions';
import { errorText, gateway } from '../../gateway/gateway';
import type { SentDocument } from '../../gateway/outboxActions';
import { textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import { Alert } from '../../widgets/Alert';
import { Modal } from '../../widgets/Modal';
import { Spinner } from '../../widgets/Spinner';
import { useToasts } from '../../widgets/Toast';
import '../../styles/outbox.css';
import { DOCUMENT_TEXTS, SENT_DOCUMENTS, documentFor } from './sendDocumentModel';

const DOCUMENT_LABELS: Record<SentDocument, string> = {
  Invoice: 'Invoice',
  Quotation: 'Quotation',
  'Payment Receipt': 'Receipt',
};

const ATTACHED: Record<SentDocument, string> = {
  Invoice: 'The invoice goes with it as a PDF file.',
  Quotation: 'The quotation goes with it as a PDF file.',
  'Payment Receipt': 'The receipt goes with it as a PDF file.',
};

/** "Send to customer" and the dialog it opens. */
export function SendToCustomerButton({ detail }: { detail: BookingDetail }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  return (
    <>
      <button
        type="button"
        className="button"
        onClick={() => setOpen(true)}
        data-testid="send-to-customer"
      >
        <Mail size={15} aria-hidden /> {t('Send to customer')}
      </button>
      {open && <SendDocumentDialog detail={detail} onClose={() => setOpen(false)} />}
    </>
  );
}

interface SendDocumentDialogProps {
  detail: BookingDetail;
  onClose: () => void;
}

/**
 * A booking's document to its customer by e-mail: the text starts from the document's own words
 * filled from the booking, and may be changed before it goes. Sending only queues the message.
 */
export function SendDocumentDialog({ detail, onClose }: SendDocumentDialogProps) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const id = useId();
  const booking = detail.booking;
  const bookingId = textField(booking, 'id');
  const address = textField(booking, 'customer_email').trim();
  const [document, setDocument] = useState<SentDocument>(() =>
    documentFor(textField(booking, 'status')),
  );
  const [recipient, setRecipient] = useState(address);
  const [subject, setSubject] = useState('');
  const [body, setBody] = useState('');
  // Typed text is the user's: choosing another document then keeps it.
  const [edited, setEdited] = useState(false);
  const [filling, setFilling] = useState(true);
  const [error, setError] = useState('');
  const [sending, setSending] = useState(false);

  useEffect(() => {
    if (edited) return;
    let live = true;
    setFilling(true);
    // The backend knows the booking's values and the shop's formats; the kind only names a
    // message type, as the text sent here replaces its stored one.
    gateway
      .execute('mail.preview', {
        kind: 'booking_confirmed',
        booking_id: bookingId,
        ...DOCUMENT_TEXTS[document],
      })
      .then(
        (filled) => {
          if (!live) return;
          setSubject(filled.subject);
          setBody(filled.body);
        },
        (failure) => live && setError(errorText(failure)),
      )
      .finally(() => live && setFilling(false));
    return () => {
      live = false;
    };
  }, [bookingId, document, edited]);

  const send = async () => {
    setSending(true);
    setError('');
    try {
      await gateway.execute('booking.send_document', {
        booking_id: bookingId,
        kind: document,
        recipient: recipient.trim(),
        subject,
        body,
      });
      notify(t('Queued for sending'));
      onClose();
    } catch (failure) {
      setError(errorText(failure));
      setSending(false);
    }
  };

  const canSend = address !== '' && !filling && !sending && recipient.trim() !== '';
  return (
    <Modal
      title={`${t('Send to customer')} · ${textField(booking, 'reference')}`}
      onClose={onClose}
      size="large"
      closable={!sending}
      testId="send-document"
      footer={
        <div className="send-document-actions">
          <button type="button" className="button" onClick={onClose} disabled={sending}>
            {t('Cancel')}
          </button>
          <button
            type="button"
            className="button button-primary"
            onClick={() => void send()}
            disabled={!canSend}
            data-testid="send-document-submit"
          >
            <Send size={15} aria-hidden /> {sending ? t('Sending…') : t('Send')}
          </button>
        </div>
      }
    >
      <div className="send-document">
        <div className="segmented" role="group" aria-label={t('Document')}>
          {SENT_DOCUMENTS.map((choice) => (
            <button
              key={choice}
              type="button"
              aria-pressed={document === choice}
              onClick={() => setDocument(choice)}
              data-testid={`send-document-${choice.replaceAll(' ', '-')}`}
            >
              {t(DOCUMENT_LABELS[choice])}
            </button>
          ))}
        </div>
        {address === '' ? (
          <Alert>
            {t('This customer has no e-mail address')}.{' '}
            {t('Add one to the customer in Customers to send documents by e-mail.')}
          </Alert>
        ) : (
          <div className="field">
            <label htmlFor={`${id}-to`}>{t('To')}</label>
            <input
              id={`${id}-to`}
              type="email"
              value={recipient}
              onChange={(event) => setRecipient(event.target.value)}
              spellCheck={false}
              data-testid="send-document-to"
            />
          </div>
        )}
        {filling && !edited ? (
          <Spinner label={t('Writing the message…')} />
        ) : (
          <>
            <div className="field">
              <label htmlFor={`${id}-subject`}>{t('Subject')}</label>
              <input
                id={`${id}-subject`}
                value={subject}
                onChange={(event) => {
                  setEdited(true);
                  setSubject(event.target.value);
                }}
                data-testid="send-document-subject"
              />
            </div>
            <div className="field">
              <label htmlFor={`${id}-body`}>{t('Message')}</label>
              <textarea
                id={`${id}-body`}
                rows={10}
                value={body}
                onChange={(event) => {
                  setEdited(true);
                  setBody(event.target.value);
                }}
                data-testid="send-document-body"
              />
            </div>
          </>
        )}
        <p className="field-help">
          {t(ATTACHED[document])}{' '}
          {t('The message waits in the Outbox until the mail server takes it.')}
        </p>
        {error && <Alert>{error}</Alert>}
      </div>
    </Modal>
  );
}
