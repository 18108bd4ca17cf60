import { useEffect, useState, useSyncExternalStore } from 'react';
import type { BookingDetail } from '../../gateway/actions';
import { gateway } from '../../gateway/gateway';
import { formatMoney, parseAmount } from '../../lib/amount';
import { formatDateTime, parseLocalDateTime } from '../../lib/datetime';
import { createLatestCall, type LatestState } from '../../lib/latestCall';
import { numberField, textField } from '../../lib/records';
import type { FormValues } from '../../widgets/RecordForm';
import { Spinner } from '../../widgets/Spinner';

// Long enough that typing a quantity or an amount asks once, short enough to feel live.
const QUOTE_DELAY_MS = 300;

/** The backend's answer for the newest request, asked after a pause; null asks nothing. */
function useLatestQuote<Request, T>(
  run: (request: Request) => Promise<T>,
  request: Request | null,
) {
  const [calls] = useState(() => createLatestCall(run, QUOTE_DELAY_MS));
  const state = useSyncExternalStore(calls.subscribe, calls.state);
  useEffect(() => calls.ask(request));
  useEffect(() => () => calls.cancel(), [calls]);
  return { ...state, current: state.answered === JSON.stringify(request) };
}

interface PreviewProps<T> {
  state: LatestState<T> & { current: boolean };
  testId: string;
  figures: (value: T) => Array<[string, string]>;
}

/** What the backend says the operation will do, or why it would refuse. */
function Preview<T>({ state, testId, figures }: PreviewProps<T>) {
  if (state.current && state.error) {
    return (
      <p className="operation-preview refused" data-testid={testId} role="status">
        {state.error}
      </p>
    );
  }
  if (!state.value && !state.pending) return null;
  return (
    <div
      className={`operation-preview${state.current ? '' : ' stale'}`}
      data-testid={testId}
      aria-busy={!state.current}
    >
      {state.value ? (
        <dl>
          {figures(state.value).map(([label, value]) => (
            <div key={label}>
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
      ) : (
        <Spinner label="Pricing…" />
      )}
    </div>
  );
}

/** The return as entered, for the quote; null while it cannot be read. */
function returnRequest(id: string, values: FormValues) {
  const quantity = Number(values.quantity);
  if (values.item_id === '' || !Number.isInteger(quantity)) return null;
  try {
    return {
      id,
      item_id: values.item_id,
      quantity,
      condition: values.condition,
      damage: parseAmount(values.damage),
      maintenance: values.maintenance === 'yes',
      notes: values.notes,
    };
  } catch {
    return null;
  }
}

/** What the return form will charge, live from `booking.return_quote`. */
export function ReturnPreview({
  detail,
  values,
  currency,
}: {
  detail: BookingDetail;
  values: FormValues;
  currency: string;
}) {
  const money = (amount: number) => formatMoney(amount, currency);
  const state = useLatestQuote(
    (request: NonNullable<ReturnType<typeof returnRequest>>) =>
      gateway.execute('booking.return_quote', request),
    returnRequest(textField(detail.booking, 'id'), values),
  );
  return (
    <Preview
      state={state}
      testId="return-preview"
      figures={(quote) => [
        ['Late fee', money(quote.late)],
        ['Damage', money(quote.damage)],
        ['Extra charges after', money(quote.charges)],
        ['Outstanding after', money(quote.outstanding)],
        [
          'Then',
          quote.remaining === 0
            ? 'Everything is back'
            : `${quote.remaining} ${quote.remaining === 1 ? 'unit' : 'units'} still out`,
        ],
      ]}
    />
  );
}

/** What the extension will charge, live from `booking.extend_quote`. */
export function ExtendPreview({
  detail,
  values,
  currency,
}: {
  detail: BookingDetail;
  values: FormValues;
  currency: string;
}) {
  const money = (amount: number) => formatMoney(amount, currency);
  let request: { id: string; end_at: number } | null = null;
  try {
    const end = parseLocalDateTime(values.end_at);
    // The field starts at the current end: nothing to price until it moves.
    if (end !== numberField(detail.booking, 'end_at')) {
      request = { id: textField(detail.booking, 'id'), end_at: end };
    }
  } catch {
    request = null;
  }
  const state = useLatestQuote(
    (payload: { id: string; end_at: number }) => gateway.execute('booking.extend_quote', payload),
    request,
  );
  return (
    <Preview
      state={state}
      testId="extend-preview"
      figures={(quote) => [
        ['New return', formatDateTime(quote.end_at)],
        ['Additional rent', money(quote.additional)],
        ['New total', money(quote.total)],
        ['Outstanding after', money(quote.outstanding)],
      ]}
    />
  );
}
