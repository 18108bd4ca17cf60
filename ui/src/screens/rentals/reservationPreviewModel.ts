// What New reservation shows while it is being filled in: the payload the backend prices, each
// line's free units against what the lines ask for, and a caller that waits for a pause in the
// editing and believes only the answer to the newest request. Prices come from the backend only.

import type { BookingCreate, BookingQuote, BookingStatus } from '../../gateway/actions';
import { errorText } from '../../gateway/gateway';
import { parseAmount } from '../../lib/amount';
import { parseLocalDateTime } from '../../lib/datetime';
import type { FormValues } from '../../widgets/RecordForm';
import type { LineDraft } from './bookingRules';

/** The pause in editing before the preview asks the backend again. */
export const PREVIEW_DELAY_MS = 300;

/** The booking.create payload of the form's values and lines; throws an amount's message. */
export function bookingPayload(values: FormValues, lines: readonly LineDraft[]): BookingCreate {
  return {
    customer_id: values.customer_id,
    status: values.status as BookingStatus,
    start_at: parseLocalDateTime(values.start_at),
    end_at: parseLocalDateTime(values.end_at),
    discount: parseAmount(values.discount),
    delivery_fee: parseAmount(values.delivery_fee),
    cleaning_fee: parseAmount(values.cleaning_fee),
    coupon: values.coupon,
    delivery: values.delivery,
    notes: values.notes,
    items: lines.map((line) => ({
      product_id: line.product_id,
      asset_id: line.asset_id === '' ? null : line.asset_id,
      quantity: line.quantity,
      interval: line.interval,
    })),
  };
}

/** The reservation's window in seconds, or null while a date is missing or not a valid time. */
function reservationWindow(values: FormValues) {
  try {
    return {
      start_at: parseLocalDateTime(values.start_at),
      end_at: parseLocalDateTime(values.end_at),
    };
  } catch {
    return null;
  }
}

const withProduct = (lines: readonly LineDraft[]) => lines.filter((line) => line.product_id !== '');

/**
 * The payload to price: the form's lines that have a product. Null until there is a customer, both
 * dates and one such line; throws the message of an amount field that cannot be read.
 */
export function quoteRequest(
  values: FormValues,
  lines: readonly LineDraft[],
): BookingCreate | null {
  const priced = withProduct(lines);
  if (!values.customer_id || priced.length === 0 || !reservationWindow(values)) return null;
  return bookingPayload(values, priced);
}

/** Products whose free units the lines need, over the reservation's window. */
export interface StockQuery {
  product_ids: string[];
  start_at: number;
  end_at: number;
}

/** Null until both dates are set and a line has a product. */
export function stockQuery(values: FormValues, lines: readonly LineDraft[]): StockQuery | null {
  const window = reservationWindow(values);
  const product_ids = [...new Set(withProduct(lines).map((line) => line.product_id))];
  return window && product_ids.length > 0 ? { product_ids, ...window } : null;
}

/** A line against the stock. */
export interface LineStock {
  /** Free units of the line's product over the window. */
  available: number;
  /** The product's units on this and earlier lines. */
  requested: number;
  /** Units of this line (1 for an asset). */
  quantity: number;
  fits: boolean;
}

/**
 * Each line's stock, or null for a line without a product or whose product's free units have not
 * arrived. `quote` must answer the lines that have a product as they are now; its verdict adds the
 * check that a chosen asset is free.
 */
export function lineStocks(
  lines: readonly LineDraft[],
  available: Readonly<Record<string, number>> | null,
  quote: BookingQuote | null,
): Array<LineStock | null> {
  const requested = new Map<string, number>();
  let priced = 0;
  return lines.map((line) => {
    if (line.product_id === '') return null;
    const quoted = quote?.lines[priced];
    priced += 1;
    const running = (requested.get(line.product_id) ?? 0) + line.quantity;
    requested.set(line.product_id, running);
    const free = available?.[line.product_id];
    if (free === undefined) return null;
    return {
      available: free,
      requested: running,
      quantity: line.quantity,
      fits: free >= running && (quoted?.fits ?? true),
    };
  });
}

/**
 * How a line reads: "5 free" when it fits, else "<free> of <wanted> free" — the product's free
 * units of those its lines ask for, or for a line whose own asset is taken, none of its units.
 */
export function stockFigures(stock: LineStock): { free: number; wanted: number | null } {
  if (stock.fits) return { free: stock.available, wanted: null };
  if (stock.available < stock.requested) return { free: stock.available, wanted: stock.requested };
  return { free: 0, wanted: stock.quantity };
}

export interface LatestState<T> {
  /** The request (as JSON) that `value` or `error` answers; null when there is none. */
  answered: string | null;
  value: T | null;
  /** The failure's message; "" with a value. */
  error: string;
  /** A newer request waits for the pause or for its answer. */
  pending: boolean;
}

export interface LatestCall<Request, T> {
  subscribe(listener: () => void): () => void;
  /** The current state; the same object until something changes. */
  state(): LatestState<T>;
  /**
   * Asks for `request` once no other request came for the delay; the same request again changes
   * nothing, and null asks for nothing and forgets the last answer.
   */
  ask(request: Request | null): void;
  /** Forgets a waiting request and drops every answer still on its way. */
  cancel(): void;
}

/**
 * Calls `run` for the newest request after a pause: every request takes a new ticket and only the
 * newest ticket's answer is kept, so a slow earlier answer never replaces a newer one.
 */
export function createLatestCall<Request, T>(
  run: (request: Request) => Promise<T>,
  delayMs: number,
): LatestCall<Request, T> {
  let state: LatestState<T> = { answered: null, value: null, error: '', pending: false };
  let asked: string | undefined;
  let ticket = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const listeners = new Set<() => void>();

  const update = (change: Partial<LatestState<T>>) => {
    state = { ...state, ...change };
    listeners.forEach((listener) => listener());
  };

  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    state: () => state,
    ask(request) {
      const key = JSON.stringify(request);
      if (key === asked) return;
      asked = key;
      clearTimeout(timer);
      const mine = ++ticket;
      if (request === null) {
        update({ answered: null, value: null, error: '', pending: false });
        return;
      }
      if (!state.pending) update({ pending: true });
      timer = setTimeout(() => {
        run(request).then(
          (value) => mine === ticket && update({ answered: key, value, error: '', pending: false }),
          (failure) =>
            mine === ticket &&
            update({ answered: key, value: null, error: errorText(failure), pending: false }),
        );
      }, delayMs);
    },
    cancel() {
      clearTimeout(timer);
      ticket += 1;
      asked = undefined;
      if (state.pending) update({ pending: false });
    },
  };
}
