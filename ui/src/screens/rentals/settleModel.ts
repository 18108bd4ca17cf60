// Settling a booking's money when goods come back: what to propose, in which order to post it and
// how a half-finished settlement reads. Amounts are integer minor units throughout.

import type { BookingDetail } from '../../gateway/actions';
import { numberField, textField } from '../../lib/records';

/** The ledger entries a settlement may post, in the order they are posted. */
export type SettleKind = 'deposit_deduction' | 'deposit_refund' | 'payment' | 'refund';

// The deduction comes first: it turns held deposit into paid charges, so the deposit refund that
// follows only gives back what the charges did not need.
export const SETTLE_ORDER: readonly SettleKind[] = [
  'deposit_deduction',
  'deposit_refund',
  'payment',
  'refund',
];

export type SettleAmounts = Record<SettleKind, number>;

export interface Balances {
  outstanding: number;
  held: number;
  paid: number;
}

/** Statuses whose money may be settled: goods back (some or all) or the booking ended. */
const SETTLING_STATUSES = ['partial', 'completed', 'cancelled', 'no_show'];

/**
 * The proposal: charges owed are taken from the deposit first, the rest of the deposit goes
 * back, what the deposit did not cover is collected, and a credit is returned as far as payments
 * allow. While goods are still out the deposit keeps securing them and is left alone.
 */
export function proposeSettlement(balances: Balances, goodsOut: boolean): SettleAmounts {
  const owed = Math.max(balances.outstanding, 0);
  const credit = Math.max(-balances.outstanding, 0);
  const held = Math.max(balances.held, 0);
  const deduction = goodsOut ? 0 : Math.min(held, owed);
  return {
    deposit_deduction: deduction,
    deposit_refund: goodsOut ? 0 : held - deduction,
    payment: owed - deduction,
    refund: Math.min(credit, Math.max(balances.paid, 0)),
  };
}

/**
 * The kinds worth offering: the deposit's two rows once the goods are back, a payment when the
 * deposit cannot cover what is owed, a refund when the customer is in credit. The others would
 * be refused or post nothing.
 */
export function settleKinds(balances: Balances, goodsOut: boolean): SettleKind[] {
  const held = goodsOut ? 0 : Math.max(balances.held, 0);
  const offered: Record<SettleKind, boolean> = {
    deposit_deduction: held > 0 && balances.outstanding > 0,
    deposit_refund: held > 0,
    payment: balances.outstanding > held,
    refund: balances.outstanding < 0 && balances.paid > 0,
  };
  return SETTLE_ORDER.filter((kind) => offered[kind]);
}

/** The balances once every amount is posted. */
export function balancesAfter(balances: Balances, amounts: SettleAmounts): Balances {
  return {
    outstanding:
      balances.outstanding - amounts.deposit_deduction - amounts.payment + amounts.refund,
    held: balances.held - amounts.deposit_deduction - amounts.deposit_refund,
    paid: balances.paid + amounts.deposit_deduction + amounts.payment - amounts.refund,
  };
}

/** Whether Rental details should offer to settle this booking. */
export function hasMoneyToSettle(detail: BookingDetail): boolean {
  const status = textField(detail.booking, 'status');
  if (!SETTLING_STATUSES.includes(status)) return false;
  const { outstanding, held } = detail.balances;
  return outstanding !== 0 || (held > 0 && status !== 'partial');
}

/** Late fees and damage charged by the booking's returns so far. */
export function returnCharges(returns: readonly Record<string, unknown>[]) {
  return returns.reduce(
    (sum: { late: number; damage: number }, entry) => ({
      late: sum.late + numberField(entry, 'late'),
      damage: sum.damage + numberField(entry, 'damage'),
    }),
    { late: 0, damage: 0 },
  );
}

export interface SettleEntry {
  kind: SettleKind;
  amount: number;
}

/** The entries to post, in posting order; zero amounts post nothing. */
export const entriesToPost = (kinds: readonly SettleKind[], amounts: SettleAmounts) =>
  SETTLE_ORDER.filter((kind) => kinds.includes(kind) && amounts[kind] > 0).map((kind) => ({
    kind,
    amount: amounts[kind],
  }));

export const SETTLE_LABELS: Record<SettleKind, string> = {
  deposit_deduction: 'Deduct from deposit',
  deposit_refund: 'Refund deposit',
  payment: 'Collect payment',
  refund: 'Return credit',
};

/**
 * What a settlement that stopped at entry `failed` did: the entries before it were posted, that
 * one failed with `error`, the ones after it were not tried.
 */
export function settlementReport(
  entries: readonly SettleEntry[],
  failed: number,
  error: string,
  money: (amount: number) => string,
): string {
  const describe = (entry: SettleEntry) => `${SETTLE_LABELS[entry.kind]} ${money(entry.amount)}`;
  const posted = entries.slice(0, failed).map(describe);
  const skipped = entries.slice(failed + 1).map(describe);
  return [
    posted.length > 0 ? `Posted: ${posted.join(', ')}.` : 'Nothing was posted.',
    `Failed: ${describe(entries[failed])} (${error}).`,
    skipped.length > 0 ? `Not posted: ${skipped.join(', ')}.` : '',
  ]
    .filter(Boolean)
    .join(' ');
}
