import { TriangleAlert } from 'lucide-react';
import { useEffect, useState, useSyncExternalStore } from 'react';
import type { BookingCreate, BookingQuote, BookingRevision } from '../../gateway/actions';
import { errorText, gateway } from '../../gateway/gateway';
import { formatMoney } from '../../lib/amount';
import { createLatestCall, type LatestState } from '../../lib/latestCall';
import { useI18n } from '../../lib/useI18n';
import type { FormValues } from '../../widgets/RecordForm';
import { Spinner } from '../../widgets/Spinner';
import '../../styles/reservation.css';
import type { LineDraft } from './bookingRules';
import { revisionQuoteRequest, type ReservationStart } from './reservationForm';
import {
  PREVIEW_DELAY_MS,
  lineStocks,
  quotedAvailability,
  quoteRequest,
  stockFigures,
  stockQuery,
  type LineStock,
  type StockQuery,
} from './reservationPreviewModel';

/** Free units of each product over the query's window, from `availability`. */
async function freeUnits(query: StockQuery): Promise<Record<string, number>> {
  const answers = await Promise.all(
    query.product_ids.map((product_id) =>
      gateway.execute('availability', {
        product_id,
        start_at: query.start_at,
        end_at: query.end_at,
      }),
    ),
  );
  return Object.fromEntries(query.product_ids.map((id, i) => [id, answers[i].available]));
}

export interface ReservationPreviewState {
  quote: LatestState<BookingQuote>;
  /** The quote answers the form as it is now. */
  current: boolean;
  /** There is a customer, both dates and an item: the form can be priced. */
  complete: boolean;
  /** Why the form cannot be priced: an amount that cannot be read; "" otherwise. */
  invalid: string;
  /** Each line against the stock, null while unknown. */
  stocks: Array<LineStock | null>;
}

/** A booking being edited: its id and the form as it started. */
export interface Revising {
  id: string;
  start: ReservationStart;
}

// A new reservation is priced as booking.create would store it; a booking being edited as
// booking.revise would, its own stock not counted against it.
const price = (request: BookingCreate | BookingRevision): Promise<BookingQuote> =>
  'id' in request
    ? gateway.execute('booking.revise_quote', request)
    : gateway.execute('booking.quote', request);

/**
 * Prices the form and reads its lines' free units whenever they change, after a pause in the
 * editing; answers to older forms are dropped. An edited booking's free units come with its
 * price, counted without the units it holds itself.
 */
export function useReservationPreview(
  values: FormValues,
  lines: readonly LineDraft[],
  revising: Revising | null,
): ReservationPreviewState {
  const [quotes] = useState(() => createLatestCall(price, PREVIEW_DELAY_MS));
  const [stock] = useState(() => createLatestCall(freeUnits, PREVIEW_DELAY_MS));
  const quote = useSyncExternalStore(quotes.subscribe, quotes.state);
  const free = useSyncExternalStore(stock.subscribe, stock.state);

  let request: BookingCreate | BookingRevision | null = null;
  let invalid = '';
  try {
    request = revising
      ? revisionQuoteRequest(revising.id, revising.start, values, lines)
      : quoteRequest(values, lines);
  } catch (error) {
    invalid = errorText(error);
  }
  const query = revising ? null : stockQuery(values, lines);

  // Every render hands over what the form holds now; a request asked before changes nothing.
  useEffect(() => {
    quotes.ask(request);
    stock.ask(query);
  });
  useEffect(
    () => () => {
      quotes.cancel();
      stock.cancel();
    },
    [quotes, stock],
  );

  const current = quote.answered === JSON.stringify(request);
  const priced = current ? quote.value : null;
  const available = revising
    ? quotedAvailability(priced)
    : free.answered === JSON.stringify(query)
      ? free.value
      : null;
  return {
    quote,
    current,
    complete: request !== null,
    invalid,
    stocks: lineStocks(lines, available, priced),
  };
}

/** A line's free units in place: "5 free", or "2 of 5 free" as a warning when it does not fit. */
export function LineStockNote({ stock }: { stock: LineStock }) {
  const { t } = useI18n();
  const { free, wanted } = stockFigures(stock);
  return (
    <p className={`line-stock${stock.fits ? '' : ' short'}`} data-testid="line-stock">
      {!stock.fits && <TriangleAlert size={14} aria-hidden />}
      {wanted === null ? `${free} ${t('free')}` : `${free} ${t('of')} ${wanted} ${t('free')}`}
    </p>
  );
}

interface ReservationPreviewProps {
  preview: ReservationPreviewState;
  currency: string;
  /** Products whose lines do not fit a reservation that is to be confirmed. */
  shortages: readonly string[];
  /** An edited booking's total as it stands, to compare with. */
  booked?: number;
}

/** The priced booking as the backend would store it, and the warning before confirming short. */
export function ReservationPreview({
  preview,
  currency,
  shortages,
  booked,
}: ReservationPreviewProps) {
  const { t } = useI18n();
  const { quote } = preview;
  return (
    <section className="reservation-preview" aria-label={t('Price preview')}>
      <h3>{t('Price preview')}</h3>
      {preview.invalid ? (
        <p className="preview-note">{preview.invalid}</p>
      ) : !preview.complete ? (
        <p className="preview-note">
          {t('Choose a customer, the dates and an item to see the price.')}
        </p>
      ) : quote.value ? (
        <QuoteFigures
          quote={quote.value}
          currency={currency}
          stale={!preview.current}
          booked={booked}
        />
      ) : quote.error ? (
        <p className="preview-note" data-testid="quote-error">
          {quote.error}
        </p>
      ) : (
        <Spinner />
      )}
      {shortages.length > 0 && (
        <div className="stock-warning" role="alert" data-testid="stock-warning">
          <TriangleAlert size={18} aria-hidden />
          <span>
            {t('Not enough free stock to confirm this reservation:')} {shortages.join(', ')}
          </span>
        </div>
      )}
    </section>
  );
}

function QuoteFigures({
  quote,
  currency,
  stale,
  booked,
}: {
  quote: BookingQuote;
  currency: string;
  /** An answer to an earlier form, shown until the new one arrives. */
  stale: boolean;
  booked?: number;
}) {
  const { t } = useI18n();
  const money = (value: number) => formatMoney(value, currency);
  return (
    <div className={`quote${stale ? ' stale' : ''}`} aria-busy={stale} data-testid="quote">
      <table className="quote-lines">
        <tbody>
          {quote.lines.map((line, index) => (
            <tr key={index}>
              <td>
                {line.name}
                <small className="muted">
                  {line.quantity} × {line.units} {line.interval} × {money(line.rate)}
                </small>
              </td>
              <td>{money(line.total)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <dl className="quote-totals">
        <div>
          <dt>{t('Lines subtotal')}</dt>
          <dd>{money(quote.lines_subtotal)}</dd>
        </div>
        <div>
          <dt>{t('Subtotal with charges')}</dt>
          <dd>{money(quote.subtotal)}</dd>
        </div>
        <div>
          <dt>
            {t('Discount')}
            {quote.rule_discount > 0 && (
              <small>
                {' '}
                ({t('of which automatic')} {money(quote.rule_discount)})
              </small>
            )}
          </dt>
          <dd>{money(quote.discount)}</dd>
        </div>
        <div>
          <dt>{t('Tax')}</dt>
          <dd>{money(quote.tax)}</dd>
        </div>
        <div className="quote-total">
          <dt>{t('Total')}</dt>
          <dd data-testid="quote-total">{money(quote.total)}</dd>
        </div>
        {booked !== undefined && (
          <div>
            <dt>Total as booked</dt>
            <dd data-testid="quote-booked">{money(booked)}</dd>
          </div>
        )}
        <div>
          <dt>{t('Deposit required')}</dt>
          <dd data-testid="quote-deposit">{money(quote.deposit)}</dd>
        </div>
      </dl>
    </div>
  );
}
