import { useCallback, useState } from 'react';
import type { BookingDetail } from '../../gateway/actions';
import { errorText, gateway } from '../../gateway/gateway';
import { formatMoney } from '../../lib/amount';
import { formatDateTime } from '../../lib/datetime';
import { numberField, textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import { useLoad } from '../../lib/useLoad';
import { Alert } from '../../widgets/Alert';
import { Spinner } from '../../widgets/Spinner';

/** Now, on the whole minute: the new collection time reads cleanly and is never in the future. */
const nowOnTheMinute = () => {
  const seconds = Math.floor(Date.now() / 1000);
  return seconds - (seconds % 60);
};

/** Whether the booking's collection time is still ahead, so it cannot be handed over yet. */
export const startsLater = (detail: BookingDetail) =>
  numberField(detail.booking, 'start_at') > Date.now() / 1000;

interface StartNowBoxProps {
  detail: BookingDetail;
  currency: string;
  onStarted: () => Promise<void>;
  onCancel: () => void;
}

/**
 * Moves a booking's collection time to now for a customer who came early: shows the new price
 * from the backend first, then applies the same change.
 */
export function StartNowBox({ detail, currency, onStarted, onCancel }: StartNowBoxProps) {
  const { t } = useI18n();
  const id = textField(detail.booking, 'id');
  const [payload] = useState(() => ({ id, start_at: nowOnTheMinute() }));
  const quote = useLoad(
    useCallback(() => gateway.execute('booking.revise_quote', payload), [payload]),
  );
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  const money = (amount: unknown) => formatMoney(amount, currency);
  const short = quote.value?.lines.filter((line) => !line.fits) ?? [];

  const confirm = async () => {
    setSaving(true);
    setError('');
    try {
      await gateway.execute('booking.revise', payload);
      await onStarted();
    } catch (failure) {
      setError(errorText(failure));
      setSaving(false);
    }
  };

  return (
    <section
      className="action-box"
      data-testid="start-now-box"
      aria-label="Start the rental now"
      onKeyDown={(event) => {
        if (event.key !== 'Escape') return;
        event.stopPropagation();
        onCancel();
      }}
    >
      <h3>Start the rental now</h3>
      <p className="muted">{t('This action will be recorded in the audit log.')}</p>
      <p className="start-now-text">
        Collection moves from {formatDateTime(detail.booking.start_at)} to{' '}
        {formatDateTime(payload.start_at)}, and the rental is priced again for the longer period.
      </p>
      {quote.error && <Alert>{quote.error}</Alert>}
      {!quote.value && !quote.error && <Spinner label="Pricing…" />}
      {quote.value && (
        <dl className="operation-preview" data-testid="start-now-quote">
          <div>
            <dt>Rental total</dt>
            <dd>
              {money(detail.booking.total)} → <strong>{money(quote.value.total)}</strong>
            </dd>
          </div>
          {quote.value.deposit !== numberField(detail.booking, 'deposit') && (
            <div>
              <dt>Deposit required</dt>
              <dd>
                {money(detail.booking.deposit)} → <strong>{money(quote.value.deposit)}</strong>
              </dd>
            </div>
          )}
        </dl>
      )}
      {short.map((line) => (
        <Alert key={`${line.product_id}-${line.asset_id ?? ''}`}>
          {line.name}: {line.available} free for the new period, {line.requested} needed.
        </Alert>
      ))}
      {error && <Alert>{error}</Alert>}
      <div className="form-actions">
        <button type="button" className="button" onClick={onCancel} disabled={saving}>
          {t('Cancel action')}
        </button>
        <button
          type="button"
          className="button button-primary"
          disabled={saving || !quote.value}
          onClick={() => void confirm()}
          data-testid="start-now-confirm"
        >
          {saving ? t('Saving…') : 'Start the rental now'}
        </button>
      </div>
    </section>
  );
}
