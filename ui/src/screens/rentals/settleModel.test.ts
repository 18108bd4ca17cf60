import { describe, expect, it } from 'vitest';
import type { BookingDetail } from '../../gateway/actions';
import {
  balancesAfter,
  entriesToPost,
  hasMoneyToSettle,
  proposeSettlement,
  returnCharges,
  settleKinds,
  settlementReport,
  type Balances,
} from './settleModel';

const balances = (outstanding: number, held: number, paid: number): Balances => ({
  outstanding,
  held,
  paid,
});

describe('settlement proposal', () => {
  it.each([
    // outstanding, held, paid, goods out → deduction, deposit refund, payment, refund
    ['charges under the deposit', 1500, 9000, 11000, false, [1500, 7500, 0, 0]],
    ['charges over the deposit', 12500, 9000, 0, false, [9000, 0, 3500, 0]],
    ['charges equal to the deposit', 9000, 9000, 0, false, [9000, 0, 0, 0]],
    ['no charges, deposit held', 0, 5000, 11000, false, [0, 5000, 0, 0]],
    ['a credit, no deposit', -2500, 0, 11000, false, [0, 0, 0, 2500]],
    ['a credit beyond what was paid', -2500, 0, 1000, false, [0, 0, 0, 1000]],
    ['a credit and a deposit', -2500, 4000, 3000, false, [0, 4000, 0, 2500]],
    ['goods still out keep the deposit', 11000, 9000, 0, true, [0, 0, 11000, 0]],
    ['nothing to settle', 0, 0, 11000, false, [0, 0, 0, 0]],
  ] as const)('%s', (_, outstanding, held, paid, goodsOut, expected) => {
    const proposal = proposeSettlement(balances(outstanding, held, paid), goodsOut);
    expect([
      proposal.deposit_deduction,
      proposal.deposit_refund,
      proposal.payment,
      proposal.refund,
    ]).toEqual(expected);
  });

  it.each([
    [1500, 9000, 11000, false],
    [12500, 9000, 0, false],
    [-2500, 4000, 3000, false],
    [0, 5000, 11000, false],
  ])('with outstanding %i and held %i settles both to zero', (outstanding, held, paid, out) => {
    const start = balances(outstanding, held, paid);
    const after = balancesAfter(start, proposeSettlement(start, out));
    expect([after.outstanding, after.held]).toEqual([0, 0]);
  });

  it('counts an edited amount in the balances after', () => {
    const start = balances(1500, 9000, 11000);
    const after = balancesAfter(start, {
      deposit_deduction: 1000,
      deposit_refund: 8000,
      payment: 500,
      refund: 0,
    });
    expect(after).toEqual({ outstanding: 0, held: 0, paid: 12500 });
  });
});

describe('what a settlement offers and posts', () => {
  it.each([
    [balances(1500, 9000, 0), false, ['deposit_deduction', 'deposit_refund']],
    [balances(12500, 9000, 0), false, ['deposit_deduction', 'deposit_refund', 'payment']],
    [balances(1500, 9000, 0), true, ['payment']],
    [balances(0, 9000, 0), false, ['deposit_refund']],
    [balances(0, 9000, 0), true, []],
    [balances(-500, 0, 500), false, ['refund']],
    [balances(-500, 0, 0), false, []],
    [balances(0, 0, 0), false, []],
  ])('offers for %o with goods out %s: %o', (start, goodsOut, kinds) => {
    expect(settleKinds(start, goodsOut)).toEqual(kinds);
  });

  it('posts the deduction before the refund and leaves out zero amounts', () => {
    const entries = entriesToPost(['payment', 'deposit_refund', 'deposit_deduction'], {
      payment: 0,
      deposit_refund: 7500,
      deposit_deduction: 1500,
      refund: 900,
    });
    expect(entries).toEqual([
      { kind: 'deposit_deduction', amount: 1500 },
      { kind: 'deposit_refund', amount: 7500 },
    ]);
  });
});

describe('when to offer settling', () => {
  const detail = (status: string, outstanding: number, held: number): BookingDetail => ({
    booking: { status },
    items: [],
    ledger: [],
    returns: [],
    events: [],
    balances: { outstanding, held, paid: 0 },
    // What the screen offers next plays no part in settling.
    next_statuses: [],
    can_extend: false,
    can_return: false,
    can_edit: false,
  });

  it.each([
    ['completed', 1500, 9000, true],
    ['completed', 0, 9000, true],
    ['completed', 0, 0, false],
    ['completed', -100, 0, true],
    ['partial', 0, 9000, false],
    ['partial', 2000, 9000, true],
    ['cancelled', 1000, 0, true],
    ['checked_out', 5000, 9000, false],
    ['confirmed', 5000, 0, false],
  ])('%s with outstanding %i and held %i: %s', (status, outstanding, held, expected) => {
    expect(hasMoneyToSettle(detail(status, outstanding, held))).toBe(expected);
  });

  it('adds up the late fees and damage of every return', () => {
    expect(
      returnCharges([
        { late: 2000, damage: 0 },
        { late: 0, damage: 1500 },
        { late: 1000, damage: 500 },
      ]),
    ).toEqual({ late: 3000, damage: 2000 });
  });
});

describe('a settlement that stopped half-way', () => {
  const entries = [
    { kind: 'deposit_deduction', amount: 1500 },
    { kind: 'deposit_refund', amount: 7500 },
    { kind: 'payment', amount: 200 },
  ] as const;
  const money = (amount: number) => (amount / 100).toFixed(2);

  it.each([
    [
      0,
      'Nothing was posted. Failed: Deduct from deposit 15.00 (Denied). Not posted: Refund deposit 75.00, Collect payment 2.00.',
    ],
    [
      1,
      'Posted: Deduct from deposit 15.00. Failed: Refund deposit 75.00 (Denied). Not posted: Collect payment 2.00.',
    ],
    [
      2,
      'Posted: Deduct from deposit 15.00, Refund deposit 75.00. Failed: Collect payment 2.00 (Denied).',
    ],
  ])('failing at entry %i reads: %s', (failed, text) => {
    expect(settlementReport(entries, failed, 'Denied', money)).toBe(text);
  });
});
