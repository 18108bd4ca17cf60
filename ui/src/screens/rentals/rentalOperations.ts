// The operations of the rental details dialog: the form each one asks for and the call it makes.

import type { BookingDetail, BookingStatus, LedgerKind, Row } from '../../gateway/actions';
import { gateway } from '../../gateway/gateway';
import { amountInputText, formatMoney, parseAmount } from '../../lib/amount';
import { formatDateTime, parseLocalDateTime } from '../../lib/datetime';
import { labelOptions } from '../../lib/labels';
import { chosenPaymentMethods } from '../../lib/preferences';
import { numberField, textField } from '../../lib/records';
import type { Field, FormValues } from '../../widgets/RecordForm';
import { statusText } from '../../widgets/status';
import { itemsStillOut, needsReason, reversibleEntries } from './bookingRules';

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

/** An instant as a date-time field's text in the business zone; "" for none. */
const dateTimeInput = (seconds: number) =>
  seconds > 0 ? formatDateTime(seconds, { date_format: 'YYYY-MM-DD' }).replace(' ', 'T') : '';

/** How a returned-item choice reads: "<name> <tag> (<n> out)", without a tag when it has none. */
export const returnChoiceLabel = (item: Row) =>
  [
    textField(item, 'name'),
    textField(item, 'tag'),
    `(${numberField(item, 'quantity') - numberField(item, 'returned')} out)`,
  ]
    .filter((part) => part !== '')
    .join(' ');

/**
 * The amount a payment form proposes for an entry type, as field text ("" when nothing is due):
 * what is outstanding for a payment, the deposit still missing for a deposit, what can go back for
 * refunds and deductions, and the chosen entry's full amount for a reversal.
 */
export function proposedAmount(kind: string, detail: BookingDetail, reverses = ''): string {
  const { outstanding, held, paid } = detail.balances;
  const required = numberField(detail.booking, 'deposit');
  const reversed = detail.ledger.find((entry) => textField(entry, 'id') === reverses);
  const amount: Record<string, number> = {
    payment: outstanding,
    deposit: required - held,
    refund: Math.min(-outstanding, paid),
    deposit_refund: held,
    deposit_deduction: Math.min(held, outstanding),
    reversal: reversed ? numberField(reversed, 'amount') : 0,
  };
  const minor = amount[kind] ?? 0;
  return minor > 0 ? amountInputText(minor) : '';
}

/**
 * A payment form after an edit: a changed entry type or reversed entry brings its own proposed
 * amount, unless the amount was typed by hand (it no longer equals the previous proposal).
 */
export function paymentEdit(detail: BookingDetail, before: FormValues, after: FormValues) {
  const proposal = (values: FormValues) => proposedAmount(values.kind, detail, values.reverses);
  if (proposal(before) === proposal(after) || before.amount !== proposal(before)) return after;
  return { ...after, amount: proposal(after) };
}

/**
 * What confirming an operation does that cannot be undone, asked once before it runs; null for
 * operations that need no such question.
 */
export function irreversibleNotice(
  operation: Operation,
  values: FormValues,
  detail: BookingDetail,
  currency: string,
): { title: string; message: string; confirmLabel: string } | null {
  const reference = textField(detail.booking, 'reference');
  if (operation.type === 'status' && operation.status === 'cancelled') {
    return {
      title: 'Cancel booking',
      message: `Cancel ${reference}? Stock is released and the cancellation charge of ${formatMoney(parseAmount(values.fee), currency)} replaces the rental total. This cannot be undone.`,
      confirmLabel: 'Cancel booking',
    };
  }
  if (operation.type === 'status' && operation.status === 'no_show') {
    return {
      title: 'Record no-show',
      message: `Record ${reference} as a no-show? Stock is released and the rental total stays due. This cannot be undone.`,
      confirmLabel: 'Record no-show',
    };
  }
  if (operation.type === 'payment' && values.kind === 'reversal') {
    const entry = detail.ledger.find((row) => textField(row, 'id') === values.reverses);
    const what = entry
      ? `the ${statusText(textField(entry, 'kind'), 'ledger_kind').toLowerCase()} of ${formatMoney(entry.amount, currency)} recorded ${formatDateTime(entry.created_at)}`
      : 'the chosen entry';
    return {
      title: 'Reverse entry',
      message: `Reverse ${what}? A reversal entry cancels it in the ledger and cannot be reversed itself. This cannot be undone.`,
      confirmLabel: 'Post reversal',
    };
  }
  return null;
}

export function operationFields(
  operation: Operation,
  detail: BookingDetail,
  currency: string,
  values: FormValues = {},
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
        {
          name: 'end_at',
          label: 'New return date & time',
          type: 'datetime',
          required: true,
          defaultValue: dateTimeInput(numberField(detail.booking, 'end_at')),
        },
      ];
    case 'payment': {
      const methods = chosenPaymentMethods();
      return [
        {
          name: 'kind',
          label: 'Entry type',
          type: labelOptions('ledger_kind', LEDGER_KINDS),
          defaultValue: 'payment',
        },
        {
          name: 'amount',
          label: 'Amount',
          type: 'amount',
          required: true,
          defaultValue: proposedAmount('payment', detail),
        },
        {
          name: 'method',
          label: 'Method (record only)',
          type: labelOptions('payment_method', methods),
          defaultValue: methods[0],
        },
        { name: 'reference', label: 'External transaction reference' },
        {
          name: 'reverses',
          label: 'Original entry (reversals only)',
          required: values.kind === 'reversal',
          type: reversibleEntries(detail.ledger).map((entry) => ({
            value: textField(entry, 'id'),
            label: [
              statusText(textField(entry, 'kind'), 'ledger_kind'),
              formatMoney(entry.amount, currency),
              formatDateTime(entry.created_at),
            ].join(' · '),
          })),
        },
        {
          name: 'notes',
          label: 'Reason / notes',
          type: 'textarea',
          wide: true,
          required: needsReason(values.kind ?? 'payment'),
        },
      ];
    }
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
