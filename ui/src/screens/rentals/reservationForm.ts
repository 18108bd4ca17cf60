// The reservation form editing a booking that exists: what it starts with, and what it sends.
// It sends only the members the person changed, so the booking's history records the edit as
// made and a time the form cannot show to the second is never moved by saving.

import type { BookingRevision, BookingUpdate, RevisionQuote, Row } from '../../gateway/actions';
import { amountInputText } from '../../lib/amount';
import { formatDateTime, parseLocalDateTime } from '../../lib/datetime';
import { numberField, textField } from '../../lib/records';
import type { FormValues } from '../../widgets/RecordForm';
import type { LineDraft } from './bookingRules';
import { priceable, reservationRequest, withProduct } from './reservationPreviewModel';

/** Bookings not yet handed over are edited whole and priced again. */
export const canRevise = (status: string) =>
  ['draft', 'quotation', 'pending', 'confirmed', 'ready'].includes(status);

/** An instant as a date-time field holds it: "YYYY-MM-DDTHH:MM" in the business zone. */
export const dateTimeFieldText = (seconds: number) =>
  formatDateTime(seconds, { date_format: 'YYYY-MM-DD' }).replace(' ', 'T');

/** The form's values and lines as they start. */
export interface ReservationStart {
  values: FormValues;
  lines: LineDraft[];
}

/** A booking's current inputs, as booking.revise_quote reads them back, in the form. */
export function revisionStart(request: RevisionQuote['request']): ReservationStart {
  return {
    values: {
      customer_id: request.customer_id,
      start_at: dateTimeFieldText(request.start_at),
      end_at: dateTimeFieldText(request.end_at),
      discount: amountInputText(request.discount),
      delivery_fee: amountInputText(request.delivery_fee),
      cleaning_fee: amountInputText(request.cleaning_fee),
      coupon: request.coupon,
      delivery: request.delivery,
      notes: request.notes,
    },
    lines: request.items.map((item, index) => ({
      key: index + 1,
      product_id: item.product_id,
      asset_id: item.asset_id ?? '',
      quantity: item.quantity,
      interval: item.interval,
    })),
  };
}

/** A booking that is out keeps its lines: the form holds its customer, dates and texts. */
export const updateStart = (booking: Row): ReservationStart => ({
  values: {
    customer_id: textField(booking, 'customer_id'),
    start_at: dateTimeFieldText(numberField(booking, 'start_at')),
    end_at: dateTimeFieldText(numberField(booking, 'end_at')),
    delivery: textField(booking, 'delivery'),
    notes: textField(booking, 'notes'),
  },
  lines: [],
});

/** The booking's id and each member of `after` whose value differs from the one in `before`. */
function changedMembers<T extends object>(id: string, before: T, after: T) {
  const changed: Partial<T> = {};
  for (const key of Object.keys(after) as Array<keyof T>) {
    if (JSON.stringify(after[key]) !== JSON.stringify(before[key])) changed[key] = after[key];
  }
  return { id, ...changed };
}

/**
 * booking.revise's payload: the booking's id and what the form changed. Throws the message of an
 * amount or a date that cannot be read.
 */
export const revision = (
  id: string,
  start: ReservationStart,
  values: FormValues,
  lines: readonly LineDraft[],
): BookingRevision =>
  changedMembers(
    id,
    reservationRequest(start.values, start.lines),
    reservationRequest(values, lines),
  );

/** What booking.revise_quote prices: the changes to the lines that have a product; null until the form is priceable. */
export const revisionQuoteRequest = (
  id: string,
  start: ReservationStart,
  values: FormValues,
  lines: readonly LineDraft[],
): BookingRevision | null =>
  priceable(values, lines) ? revision(id, start, values, withProduct(lines)) : null;

const updatedMembers = (values: FormValues) => ({
  customer_id: values.customer_id,
  start_at: parseLocalDateTime(values.start_at),
  end_at: parseLocalDateTime(values.end_at),
  notes: values.notes,
  delivery: values.delivery,
});

/** booking.update's payload: the booking's id and what the form changed. */
export const update = (id: string, start: ReservationStart, values: FormValues): BookingUpdate =>
  changedMembers(id, updatedMembers(start.values), updatedMembers(values));
