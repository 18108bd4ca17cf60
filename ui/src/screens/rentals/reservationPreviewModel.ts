// What New reservation shows while it is being filled in: the payload the backend prices and
// each line's free units against what the lines ask for. Prices come from the backend only.

import type { BookingCreate, BookingQuote, BookingStatus } from '../../gateway/actions';
import { parseAmount } from '../../lib/amount';
import { parseLocalDateTime } from '../../lib/datetime';
import type { FormValues } from '../../widgets/RecordForm';
import type { LineDraft } from './bookingRules';

/** The pause in editing before the preview asks the backend again. */
export const PREVIEW_DELAY_MS = 300;

/** The members a reservation is made of, from the form; throws an amount's or a date's message. */
export function reservationRequest(
  values: FormValues,
  lines: readonly LineDraft[],
): Omit<BookingCreate, 'status'> {
  return {
    customer_id: values.customer_id,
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

/** The booking.create payload of the form's values and lines; throws an amount's message. */
export const bookingPayload = (values: FormValues, lines: readonly LineDraft[]): BookingCreate => ({
  ...reservationRequest(values, lines),
  status: values.status as BookingStatus,
});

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

export const withProduct = (lines: readonly LineDraft[]) =>
  lines.filter((line) => line.product_id !== '');

/** There is a customer, both dates are times and a line has a product: the form can be priced. */
export const priceable = (values: FormValues, lines: readonly LineDraft[]) =>
  Boolean(values.customer_id) &&
  withProduct(lines).length > 0 &&
  reservationWindow(values) !== null;

/**
 * The payload to price: the form's lines that have a product. Null until the form is priceable;
 * throws the message of an amount field that cannot be read.
 */
export function quoteRequest(
  values: FormValues,
  lines: readonly LineDraft[],
): BookingCreate | null {
  return priceable(values, lines) ? bookingPayload(values, withProduct(lines)) : null;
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

/** Each product's free units as a quote counted them, for forms priced without `availability`. */
export function quotedAvailability(quote: BookingQuote | null): Record<string, number> | null {
  return quote && Object.fromEntries(quote.lines.map((line) => [line.product_id, line.available]));
}
