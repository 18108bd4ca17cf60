import { describe, expect, it } from 'vitest';
import type { BookingDetail } from '../../gateway/actions';
import { missingRequired } from '../../widgets/formModel';
import {
  irreversibleNotice,
  operationFields,
  paymentEdit,
  proposedAmount,
} from './rentalOperations';

const detail = (
  balances: BookingDetail['balances'],
  deposit = 0,
  ledger: BookingDetail['ledger'] = [],
): BookingDetail => ({
  booking: { id: 'b1', reference: 'RNT-0007', status: 'completed', deposit, end_at: 0 },
  items: [],
  ledger,
  returns: [],
  events: [],
  balances,
  next_statuses: [],
  can_extend: false,
  can_return: false,
  can_edit: false,
});

describe('the payment form', () => {
  const owing = detail({ outstanding: 12500, held: 9000, paid: 2000 }, 15000, [
    { id: 'e1', kind: 'payment', amount: 2000, created_at: 1 },
  ]);
  const credit = detail({ outstanding: -3000, held: 0, paid: 2000 });

  it.each([
    ['payment', owing, '', '125.00'],
    ['deposit', owing, '', '60.00'],
    ['deposit_deduction', owing, '', '90.00'],
    ['deposit_refund', owing, '', '90.00'],
    ['refund', owing, '', ''],
    ['reversal', owing, 'e1', '20.00'],
    ['reversal', owing, '', ''],
    ['refund', credit, '', '20.00'],
    ['payment', credit, '', ''],
    ['deposit', credit, '', ''],
  ])('proposes for a %s %s', (kind, booking, reverses, amount) => {
    expect(proposedAmount(kind, booking, reverses)).toBe(amount);
  });

  it.each([
    // entry type, notes typed → what the form refuses
    ['payment', '', null],
    ['deposit', '', null],
    ['refund', '', 'Reason / notes is required'],
    ['deposit_refund', ' ', 'Reason / notes is required'],
    ['deposit_deduction', '', 'Reason / notes is required'],
    ['refund', 'Overpaid', null],
  ])('a %s with notes %j is refused with %s', (kind, notes, message) => {
    const values = { kind, amount: '10.00', method: 'cash', reference: '', reverses: '', notes };
    expect(
      missingRequired(operationFields({ type: 'payment' }, owing, 'LKR', values), values),
    ).toBe(message);
  });

  it('asks a reversal for the entry it reverses before its reason', () => {
    const values = { kind: 'reversal', amount: '20.00', reverses: '', notes: '' };
    const fields = operationFields({ type: 'payment' }, owing, 'LKR', values);
    expect(missingRequired(fields, values)).toBe('Original entry (reversals only) is required');
  });

  it.each([
    // a new type brings its proposal while the amount is still the old proposal
    [{ kind: 'payment', amount: '125.00' }, { kind: 'deposit', amount: '125.00' }, '60.00'],
    // a typed amount stays
    [{ kind: 'payment', amount: '50.00' }, { kind: 'deposit', amount: '50.00' }, '50.00'],
    // choosing the reversed entry fills its full amount
    [
      { kind: 'reversal', amount: '', reverses: '' },
      { kind: 'reversal', amount: '', reverses: 'e1' },
      '20.00',
    ],
    // other edits leave the amount alone
    [{ kind: 'payment', amount: '125.00' }, { kind: 'payment', amount: '125.0' }, '125.0'],
  ])('after %o → %o the amount reads %s', (before, after, amount) => {
    expect(paymentEdit(owing, before, after).amount).toBe(amount);
  });
});

describe('what is asked before it cannot be undone', () => {
  const booking = detail({ outstanding: 0, held: 0, paid: 0 }, 0, [
    { id: 'e1', kind: 'payment', amount: 5000, created_at: 0 },
  ]);

  it.each([
    [
      { type: 'status', status: 'cancelled' } as const,
      { fee: '10.00' },
      'Cancel RNT-0007? Stock is released and the cancellation charge of LKR 10.00 replaces the rental total. This cannot be undone.',
    ],
    [
      { type: 'status', status: 'no_show' } as const,
      {},
      'Record RNT-0007 as a no-show? Stock is released and the rental total stays due. This cannot be undone.',
    ],
    [
      { type: 'payment' } as const,
      { kind: 'reversal', reverses: 'e1' },
      'Reverse the payment of LKR 50.00 recorded —? A reversal entry cancels it in the ledger and cannot be reversed itself. This cannot be undone.',
    ],
  ])('%o asks: %s', (operation, values, message) => {
    // Currency texts hold a no-break space.
    const asked = irreversibleNotice(operation, values, booking, 'LKR')?.message;
    expect(asked?.replaceAll('\u00a0', ' ')).toBe(message);
  });

  it.each([
    [{ type: 'status', status: 'ready' } as const, {}],
    [{ type: 'payment' } as const, { kind: 'refund' }],
    [{ type: 'return' } as const, {}],
    [{ type: 'extend' } as const, {}],
  ])('%o asks nothing', (operation, values) => {
    expect(irreversibleNotice(operation, values, booking, 'LKR')).toBeNull();
  });
});
