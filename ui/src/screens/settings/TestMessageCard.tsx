import { Send } from 'lucide-react';
import { useId, useState } from 'react';
import { errorText, gateway } from '../../gateway/gateway';
import type { OutboxMessage } from '../../gateway/outboxActions';
import { formatDateTime } from '../../lib/datetime';
import { useI18n } from '../../lib/useI18n';
import { useOutboxMessage } from '../../lib/useOutboxMessage';
import { Alert } from '../../widgets/Alert';
import { Spinner } from '../../widgets/Spinner';

interface TestMessageCardProps {
  /** The saved sender address: where a test goes unless the user types another. */
  senderAddress: string;
  /** The saved settings name a server and a sender; a test needs both. */
  isSetUp: boolean;
}

/** Sends a message through the saved settings and follows it until the server took it or not. */
export function TestMessageCard({ senderAddress, isSetUp }: TestMessageCardProps) {
  const { t } = useI18n();
  const id = useId();
  // Until the user types an address, the test goes to the saved sender's own.
  const [typed, setTyped] = useState<string | null>(null);
  const to = typed ?? senderAddress;
  const [sending, setSending] = useState(false);
  const [error, setError] = useState('');
  const [messageId, setMessageId] = useState<string | null>(null);
  const message = useOutboxMessage(messageId);

  const send = async () => {
    setSending(true);
    setError('');
    try {
      setMessageId((await gateway.execute('mail.test', { to: to.trim() })).id);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSending(false);
    }
  };

  return (
    <section className="card settings-card" data-testid="mail-test">
      <h2>{t('Send a test message')}</h2>
      <p className="muted">
        {isSetUp
          ? t('The test uses the saved settings: save your changes first.')
          : t('Save a server name and a sender address first.')}
      </p>
      <div className="mail-test-row">
        <div className="field">
          <label htmlFor={`${id}-to`}>{t('Send to')}</label>
          <input
            id={`${id}-to`}
            type="email"
            value={to}
            onChange={(event) => setTyped(event.target.value)}
            placeholder="name@example.com"
            spellCheck={false}
            data-testid="mail-test-to"
          />
        </div>
        <button
          type="button"
          className="button button-primary"
          disabled={!isSetUp || sending || to.trim() === ''}
          onClick={() => void send()}
          data-testid="mail-test-send"
        >
          <Send size={15} aria-hidden /> {t('Send test message')}
        </button>
      </div>
      {error && <Alert>{error}</Alert>}
      {message.error && <Alert>{message.error}</Alert>}
      {message.value && <TestOutcome message={message.value} />}
    </section>
  );
}

/** Where the test message is: waiting (with the last attempt's failure), sent, or given up. */
function TestOutcome({ message }: { message: OutboxMessage }) {
  const { t } = useI18n();
  return (
    <div className="mail-test-outcome" data-testid="mail-test-outcome" data-status={message.status}>
      {message.status === 'queued' && (
        <>
          <Spinner
            label={
              message.attempts === 0
                ? t('Waiting for the mail server…')
                : `${t('Attempt')} ${message.attempts} ${t('failed; the sender tries again at')} ${formatDateTime(message.next_attempt_at)}.`
            }
          />
          {message.last_error && (
            <p className="mail-server-words" data-testid="mail-test-error">
              {message.last_error}
            </p>
          )}
        </>
      )}
      {message.status === 'sent' && (
        <Alert tone="info">
          {t('Sent')} {formatDateTime(message.sent_at)}: {t('the server took the message for')}{' '}
          {message.recipient}.
        </Alert>
      )}
      {message.status === 'failed' && (
        <Alert>
          <strong>{t('The server did not take the message.')}</strong>
          <span className="mail-server-words" data-testid="mail-test-error">
            {message.last_error}
          </span>
        </Alert>
      )}
      {message.status === 'cancelled' && <Alert>{t('The test message was cancelled.')}</Alert>}
    </div>
  );
}
