import { useEffect, useRef, useState } from 'react';
import type { BookingDetail } from '../../gateway/actions';
import { errorText, gateway } from '../../gateway/gateway';
import { amountInputText, formatMoney, parseAmount } from '../../lib/amount';
import { labelOptions } from '../../lib/labels';
import { chosenPaymentMethods } from '../../lib/preferences';
import { textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import { Alert } from '../../widgets/Alert';
import { FieldFrame } from '../../widgets/FieldFrame';
import { itemsStillOut, needsReason } from './bookingRules';
import {
  SETTLE_LABELS,
  balancesAfter,
  entriesToPost,
  proposeSettlement,
  returnCharges,
  settleKinds,
  settlementReport,
  type SettleAmounts,
  type SettleKind,
} from './settleModel';

// Deposit kept against charges moves no money across the counter; the rest is usually cash.
const DEFAULT_METHOD: Record<SettleKind, string> = {
  deposit_deduction: 'adjustment',
  deposit_refund: 'cash',
  payment: 'cash',
  refund: 'cash',
};

const DEFAULT_REASON: Record<SettleKind, string> = {
  deposit_deduction: 'Charges deducted from the deposit',
  deposit_refund: 'Deposit returned after the rental',
  payment: '',
  refund: 'Credit returned to the customer',
};

interface SettleBoxProps {
  detail: BookingDetail;
  currency: string;
  /** Take focus on opening; not when the box opened by itself after a return. */
  focus: boolean;
  /** What an earlier settlement that stopped half-way did, shown until the box closes. */
  report: string;
  /** Every entry was posted. */
  onSettled: () => Promise<void>;
  /** Entry `failed` of the list was refused; the ones before it were posted. */
  onStopped: (report: string) => Promise<void>;
  onCancel: () => void;
}

interface Row {
  amount: string;
  method: string;
  notes: string;
}

/**
 * Settles a booking's money in one confirmation: the proposal is prefilled and editable, and the
 * entries are posted one after another in ledger order, each its own audited posting.
 */
export function SettleBox({
  detail,
  currency,
  focus,
  report,
  onSettled,
  onStopped,
  onCancel,
}: SettleBoxProps) {
  const { t } = useI18n();
  const box = useRef<HTMLElement>(null);
  const money = (amount: number) => formatMoney(amount, currency);
  const { balances } = detail;
  const goodsOut = itemsStillOut(detail.items).length > 0;
  const kinds = settleKinds(balances, goodsOut);
  const [methods] = useState(chosenPaymentMethods);
  const [rows, setRows] = useState<Record<SettleKind, Row>>(() => {
    const proposal = proposeSettlement(balances, goodsOut);
    const preferred = (kind: SettleKind) =>
      methods.find((method) => method === DEFAULT_METHOD[kind]) ?? methods[0];
    const row = (kind: SettleKind): Row => ({
      amount: amountInputText(proposal[kind]),
      method: preferred(kind),
      notes: DEFAULT_REASON[kind],
    });
    return {
      deposit_deduction: row('deposit_deduction'),
      deposit_refund: row('deposit_refund'),
      payment: row('payment'),
      refund: row('refund'),
    };
  });
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (focus) box.current?.querySelector<HTMLElement>('input, button[type="submit"]')?.focus();
  }, [focus]);

  const edit = (kind: SettleKind, change: Partial<Row>) =>
    setRows((current) => ({ ...current, [kind]: { ...current[kind], ...change } }));

  // Amounts as entered; null while one of them cannot be read.
  const amounts = ((): SettleAmounts | null => {
    try {
      const read = (kind: SettleKind) =>
        kinds.includes(kind) ? parseAmount(rows[kind].amount) : 0;
      return {
        deposit_deduction: read('deposit_deduction'),
        deposit_refund: read('deposit_refund'),
        payment: read('payment'),
        refund: read('refund'),
      };
    } catch {
      return null;
    }
  })();
  const after = amounts ? balancesAfter(balances, amounts) : null;
  const charges = returnCharges(detail.returns);

  const confirm = async () => {
    if (saving) return;
    for (const kind of kinds) {
      try {
        parseAmount(rows[kind].amount);
      } catch (failure) {
        setError(`${SETTLE_LABELS[kind]}: ${errorText(failure)}`);
        return;
      }
    }
    if (!amounts) return;
    const entries = entriesToPost(kinds, amounts);
    const unexplained = entries.find(
      (entry) => needsReason(entry.kind) && rows[entry.kind].notes.trim() === '',
    );
    if (unexplained) {
      setError(`${SETTLE_LABELS[unexplained.kind]}: Reason / notes is required`);
      return;
    }
    if (entries.length === 0) {
      setError('Enter an amount to post.');
      return;
    }
    setError('');
    setSaving(true);
    const id = textField(detail.booking, 'id');
    for (const [index, entry] of entries.entries()) {
      try {
        await gateway.execute('payment.post', {
          id,
          booking_id: id,
          kind: entry.kind,
          amount: entry.amount,
          method: rows[entry.kind].method,
          reference: '',
          reverses: null,
          notes: rows[entry.kind].notes.trim(),
        });
      } catch (failure) {
        setSaving(false);
        await onStopped(settlementReport(entries, index, errorText(failure), money));
        return;
      }
    }
    setSaving(false);
    await onSettled();
  };

  return (
    <section
      ref={box}
      className="action-box settle-box"
      data-testid="settle-box"
      aria-label="Settle"
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          event.stopPropagation();
          onCancel();
        } else if (event.key === 'Enter' && event.ctrlKey) {
          event.preventDefault();
          void confirm();
        }
      }}
    >
      <h3>Settle</h3>
      <p className="muted">{t('This action will be recorded in the audit log.')}</p>
      {report && <Alert>{report}</Alert>}
      <dl className="settle-figures">
        <div>
          <dt>Outstanding</dt>
          <dd>{money(balances.outstanding)}</dd>
        </div>
        <div>
          <dt>Deposit held</dt>
          <dd>{money(balances.held)}</dd>
        </div>
        {charges.late > 0 && (
          <div>
            <dt>Late fees</dt>
            <dd>{money(charges.late)}</dd>
          </div>
        )}
        {charges.damage > 0 && (
          <div>
            <dt>Damage</dt>
            <dd>{money(charges.damage)}</dd>
          </div>
        )}
      </dl>
      {kinds.length === 0 ? (
        <p className="settle-clear">
          Nothing to settle: the balance is clear and no deposit is held.
        </p>
      ) : (
        <>
          {goodsOut && (
            <p className="settle-note">
              Items are still out, so the deposit stays held until they come back.
            </p>
          )}
          <div className="settle-rows">
            {kinds.map((kind) => (
              <div key={kind} className="settle-row" data-kind={kind}>
                <span className="settle-row-title">{SETTLE_LABELS[kind]}</span>
                <FieldFrame label="Amount" required>
                  <input
                    name={`${kind}-amount`}
                    inputMode="decimal"
                    autoComplete="off"
                    aria-required
                    value={rows[kind].amount}
                    onChange={(event) => edit(kind, { amount: event.target.value })}
                  />
                </FieldFrame>
                <FieldFrame label="Method (record only)">
                  <select
                    name={`${kind}-method`}
                    value={rows[kind].method}
                    onChange={(event) => edit(kind, { method: event.target.value })}
                  >
                    {labelOptions('payment_method', methods).map((option) => (
                      <option key={option.value} value={option.value}>
                        {option.label}
                      </option>
                    ))}
                  </select>
                </FieldFrame>
                <FieldFrame label="Reason / notes" required={needsReason(kind)}>
                  <input
                    name={`${kind}-notes`}
                    autoComplete="off"
                    aria-required={needsReason(kind) || undefined}
                    value={rows[kind].notes}
                    onChange={(event) => edit(kind, { notes: event.target.value })}
                  />
                </FieldFrame>
              </div>
            ))}
          </div>
          <p className="settle-after" data-testid="settle-after">
            After settling: outstanding <strong>{after ? money(after.outstanding) : '—'}</strong>,
            deposit held <strong>{after ? money(after.held) : '—'}</strong>
          </p>
        </>
      )}
      {error && <Alert>{error}</Alert>}
      <div className="form-actions">
        <button type="button" className="button" onClick={onCancel} disabled={saving}>
          {t('Cancel action')}
        </button>
        {kinds.length > 0 && (
          <button
            type="submit"
            className="button button-primary"
            disabled={saving}
            title="Ctrl+Enter"
            onClick={() => void confirm()}
          >
            {saving ? t('Saving…') : t('Confirm action')}
          </button>
        )}
      </div>
    </section>
  );
}
