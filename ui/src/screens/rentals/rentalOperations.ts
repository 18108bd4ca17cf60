// The operations of the rental details dialog: the form each one asks for and the call it makes.

import type { BookingDetail, BookingStatus, LedgerKind, Row } from '../../gateway/actions';
import { gateway } from '../../gateway/gateway';
import { formatMoney, parseAmount } from '../../lib/amount';
import { formatDateTime, parseLocalDateTime } from '../../lib/datetime';
import { numberField, textField } from '../../lib/records';
import type { Field, FormValues } from '../../widgets/RecordForm';
import { statusText } from '../../widgets/status';
import { itemsStillOut, reversibleEntries } from './bookingRules';

export type Operation =
  | { type: 'status'; status: BookingStatus }
  | { type: 'extend' }
  | { type: 'return' }
  | { type: 'payment' };

const LEDGER_KINDS: readonly LedgerKind[] = [
  'payment',
  'deposit',
  'refund',
  'deposit_refund',
  'deposit_deduction',
  'reversal',
];
const METHODS = ['cash', 'bank', 'card', 'adjustment'] as const;

const options = (values: readonly string[]) =>
  values.map((value) => ({ value, label: statusText(value) }));

export function operationTitle(operation: Operation): string {
  switch (operation.type) {
    case 'status':
      return statusText(operation.status);
    case 'extend':
      return 'Extend rental';
    case 'return':
      return 'Record return';
    case 'payment':
      return 'Record payment';
  }
}

/** How a returned-item choice reads: "<name> <tag> (<n> out)", without a tag when it has none. */
export const returnChoiceLabel = (item: Row) =>
  [
    textField(item, 'name'),
    textField(item, 'tag'),
    `(${numberField(item, 'quantity') - numberField(item, 'returned')} out)`,
  ]
    .filter((part) => part !== '')
    .join(' ');

export function operationFields(
  operation: Operation,
  detail: BookingDetail,
  currency: string,
): Field[] {
  switch (operation.type) {
    case 'status':
      if (operation.status === 'checked_out') {
        return [
          { name: 'condition', label: 'Outgoing condition', required: true, defaultValue: 'Good' },
          { name: 'accessories', label: 'Accessories included' },
          { name: 'meter', label: 'Meter / odometer reading' },
        ];
      }
      if (operation.status === 'cancelled') {
        return [
          {
            name: 'fee',
            label: 'Cancellation charge (replaces rental total)',
            type: 'amount',
            required: true,
            defaultValue: '0.00',
          },
        ];
      }
      return [];
    case 'extend':
      return [
        { name: 'end_at', label: 'New return date & time', type: 'datetime', required: true },
      ];
    case 'payment':
      return [
        { name: 'kind', label: 'Entry type', type: options(LEDGER_KINDS), defaultValue: 'payment' },
        { name: 'amount', label: 'Amount', type: 'amount', required: true },
        {
          name: 'method',
          label: 'Method (record only)',
          type: options(METHODS),
          defaultValue: 'cash',
        },
        { name: 'reference', label: 'External transaction reference' },
        {
          name: 'reverses',
          label: 'Original entry (reversals only)',
          type: reversibleEntries(detail.ledger).map((entry) => ({
            value: textField(entry, 'id'),
            label: [
              statusText(textField(entry, 'kind')),
              formatMoney(entry.amount, currency),
              formatDateTime(entry.created_at),
            ].join(' · '),
          })),
        },
        { name: 'notes', label: 'Reason / notes', type: 'textarea', wide: true },
      ];
    case 'return':
      return [
        {
          name: 'item_id',
          label: 'Returned item',
          required: true,
          wide: true,
          type: itemsStillOut(detail.items).map((item) => ({
            value: textField(item, 'id'),
            label: returnChoiceLabel(item),
          })),
        },
        {
          name: 'quantity',
          label: 'Quantity returned',
          type: 'number',
          required: true,
          defaultValue: '1',
        },
        {
          name: 'condition',
          label: 'Incoming condition / missing accessories',
          required: true,
          defaultValue: 'Good',
        },
        {
          name: 'damage',
          label: 'Approved damage charge',
          type: 'amount',
          required: true,
          defaultValue: '0.00',
        },
        {
          name: 'maintenance',
          label: 'Send to maintenance',
          type: [
            { value: 'no', label: 'No' },
            { value: 'yes', label: 'Yes' },
          ],
          defaultValue: 'no',
        },
        { name: 'notes', label: 'Return notes / meter reading', type: 'textarea', wide: true },
      ];
  }
}

/** Performs the operation on booking `id` with the confirmed form's values. */
export function runOperation(
  operation: Operation,
  id: string,
  values: FormValues,
): Promise<BookingDetail> {
  switch (operation.type) {
    case 'status':
      if (operation.status === 'checked_out') {
        return gateway.execute('booking.transition', {
          id,
          status: 'checked_out',
          condition: values.condition,
          accessories: values.accessories,
          meter: values.meter,
          fee: 0,
        });
      }
      return gateway.execute('booking.transition', {
        id,
        status: operation.status,
        fee: operation.status === 'cancelled' ? parseAmount(values.fee) : 0,
      });
    case 'extend':
      return gateway.execute('booking.extend', { id, end_at: parseLocalDateTime(values.end_at) });
    case 'payment':
      return gateway.execute('payment.post', {
        id,
        booking_id: id,
        kind: values.kind as LedgerKind,
        amount: parseAmount(values.amount),
        method: values.method,
        reference: values.reference,
        reverses: values.reverses === '' ? null : values.reverses,
        notes: values.notes,
      });
    case 'return':
      return gateway.execute('booking.return', {
        id,
        item_id: values.item_id,
        quantity: Number(values.quantity),
        condition: values.condition,
        damage: parseAmount(values.damage),
        maintenance: values.maintenance === 'yes',
        notes: values.notes,
      });
  }
}
