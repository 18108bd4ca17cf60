import { Ban, Paperclip, RotateCw } from 'lucide-react';
import { useState } from 'react';
import { gateway } from '../../gateway/gateway';
import type { OutboxMessage } from '../../gateway/outboxActions';
import { formatDateTime } from '../../lib/datetime';
import { label } from '../../lib/labels';
import { useI18n } from '../../lib/useI18n';
import { useOutboxMessage } from '../../lib/useOutboxMessage';
import { Alert } from '../../widgets/Alert';
import { ConfirmDialog } from '../../widgets/ConfirmDialog';
import { Modal } from '../../widgets/Modal';
import { Spinner } from '../../widgets/Spinner';
import { StatusBadge } from '../../widgets/StatusBadge';
import { useToasts } from '../../widgets/Toast';
import { canCancel, canRetry, fileSize } from './outboxModel';

interface MessageDialogProps {
  id: string;
  /** A retry or a cancellation changed the message: the list should be read again. */
  onChanged: () => void;
  onClose: () => void;
}

/** One message as it was sent, or will be, with Retry and Cancel while it is unfinished. */
export function MessageDialog({ id, onChanged, onClose }: MessageDialogProps) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const message = useOutboxMessage(id);
  const [confirming, setConfirming] = useState<'retry' | 'cancel' | null>(null);
  const shown = message.value;

  // A refusal stays in the question's dialog; success closes it and shows the message anew.
  const act = async (action: 'outbox.retry' | 'outbox.cancel') => {
    await gateway.execute(action, { id });
    setConfirming(null);
    onChanged();
    notify(action === 'outbox.retry' ? t('Message queued again') : t('Message cancelled'));
    await message.reload();
  };

  const retry = shown ? canRetry(shown.status) : false;
  const cancel = shown ? canCancel(shown.status) : false;
  return (
    <Modal
      title={shown?.subject || t('Message')}
      onClose={onClose}
      size="large"
      testId="outbox-message"
      footer={
        (retry || cancel) && (
          <div className="outbox-message-actions">
            {cancel && (
              <button
                type="button"
                className="button button-danger"
                onClick={() => setConfirming('cancel')}
                data-testid="message-cancel"
              >
                <Ban size={15} aria-hidden /> {t('Cancel message')}
              </button>
            )}
            {retry && (
              <button
                type="button"
                className="button button-primary"
                onClick={() => setConfirming('retry')}
                data-testid="message-retry"
              >
                <RotateCw size={15} aria-hidden /> {t('Retry now')}
              </button>
            )}
          </div>
        )
      }
    >
      {message.error && <Alert>{message.error}</Alert>}
      {!shown ? (
        !message.error && <Spinner label={t('Loading…')} />
      ) : (
        <MessageView message={shown} />
      )}
      {confirming === 'retry' && (
        <ConfirmDialog
          title={t('Retry now')}
          message={t(
            'The sender tries this message again at once with the saved mail settings, and again later if the server does not take it.',
          )}
          confirmLabel={t('Retry now')}
          onConfirm={() => act('outbox.retry')}
          onCancel={() => setConfirming(null)}
          testId="confirm-retry"
        />
      )}
      {confirming === 'cancel' && (
        <ConfirmDialog
          title={t('Cancel message')}
          message={t('This message will not be sent. It stays in the outbox as cancelled.')}
          confirmLabel={t('Cancel message')}
          onConfirm={() => act('outbox.cancel')}
          onCancel={() => setConfirming(null)}
          testId="confirm-cancel"
        />
      )}
    </Modal>
  );
}

function MessageView({ message }: { message: OutboxMessage }) {
  const { t, language } = useI18n();
  const waiting = message.status === 'queued';
  return (
    <div className="outbox-message" data-testid="message-view" data-status={message.status}>
      <dl className="outbox-facts">
        <div>
          <dt>{t('Status')}</dt>
          <dd>
            <StatusBadge status={message.status} vocabulary="notification_status" />
          </dd>
        </div>
        <div>
          <dt>{t('To')}</dt>
          <dd data-testid="message-recipient">{message.recipient}</dd>
        </div>
        <div>
          <dt>{t('Channel')}</dt>
          <dd>{label('notification_channel', message.channel, language)}</dd>
        </div>
        <div>
          <dt>{t('Queued')}</dt>
          <dd>{formatDateTime(message.created_at)}</dd>
        </div>
        {waiting ? (
          <div>
            <dt>{t('Next try')}</dt>
            <dd data-testid="message-next-try">
              {message.next_attempt_at ? formatDateTime(message.next_attempt_at) : t('Now')}
            </dd>
          </div>
        ) : (
          <div>
            <dt>{t('Sent')}</dt>
            <dd>{formatDateTime(message.sent_at)}</dd>
          </div>
        )}
        <div>
          <dt>{t('Attempts')}</dt>
          <dd data-testid="message-attempts">{message.attempts}</dd>
        </div>
      </dl>
      {message.last_error && (
        <div className="outbox-error" data-testid="message-error">
          <p className="eyebrow">{t('Last error')}</p>
          <p>{message.last_error}</p>
        </div>
      )}
      <section className="outbox-letter" aria-label={t('Message as sent')}>
        <p className="outbox-subject">
          <span className="muted">{t('Subject')}</span> {message.subject || '—'}
        </p>
        <pre className="outbox-body" data-testid="message-body">
          {message.body}
        </pre>
        {message.attachments.length > 0 && (
          <ul className="outbox-attachments" data-testid="message-attachments">
            {message.attachments.map((attachment) => (
              <li key={attachment.id}>
                <Paperclip size={14} aria-hidden /> {attachment.file_name}
                {attachment.size !== null && (
                  <span className="muted">{fileSize(attachment.size)}</span>
                )}
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
