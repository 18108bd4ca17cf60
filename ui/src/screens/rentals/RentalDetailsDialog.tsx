import {
  CalendarPlus,
  FileDown,
  HandCoins,
  Pencil,
  Printer,
  Receipt,
  RotateCcw,
  Wallet,
} from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { isEditable } from '../../frame/shortcuts';
import type { BookingDetail, BusinessSettings, Row } from '../../gateway/actions';
import { errorText, gateway } from '../../gateway/gateway';
import { booking_document, type DocumentKind } from '../../documents/bookingDocument';
import { printPdf } from '../../documents/print';
import { save_pdf } from '../../documents/savePdf';
import { formatMoney } from '../../lib/amount';
import { formatDateTime } from '../../lib/datetime';
import { numberField, textField } from '../../lib/records';
import { useRemoteChanges } from '../../lib/remoteChanges';
import { useI18n } from '../../lib/useI18n';
import { useLoad } from '../../lib/useLoad';
import { ActionBox } from '../../widgets/ActionBox';
import { Alert } from '../../widgets/Alert';
import { ChangedElsewhere } from '../../widgets/ChangedElsewhere';
import { CodeScanner } from '../../widgets/CodeScanner';
import { ConfirmDialog } from '../../widgets/ConfirmDialog';
import { Modal, isInFrontDialog } from '../../widgets/Modal';
import { initialValues, type FormValues } from '../../widgets/RecordForm';
import { Spinner } from '../../widgets/Spinner';
import { statusText } from '../../widgets/status';
import { StatusBadge } from '../../widgets/StatusBadge';
import { useToasts } from '../../widgets/Toast';
import { currencyOf } from '../shared/screenProps';
import '../../styles/rentalDetails.css';
import { forwardStatus, matchReturnedItem } from './bookingRules';
import { NewReservationDialog } from './NewReservationDialog';
import { ExtendPreview, ReturnPreview } from './OperationPreview';
import { SendToCustomerButton } from './SendDocumentDialog';
import {
  irreversibleNotice,
  operationFields,
  operationTitle,
  paymentEdit,
  runOperation,
  type Operation,
} from './rentalOperations';
import { SettleBox } from './SettleBox';
import { hasMoneyToSettle } from './settleModel';
import { StartNowBox, startsLater } from './StartNowBox';

/** What opens under the buttons: an operation's form, the settlement or an earlier start. */
type Panel = Operation | { type: 'settle'; focus: boolean } | { type: 'start_now' };

const DESTRUCTIVE: readonly string[] = ['cancelled', 'no_show'];

interface RentalDetailsDialogProps {
  id: string;
  settings: BusinessSettings;
  /** The booking changed: the section's list should be read again. */
  onChanged: () => void;
  onClose: () => void;
  /** Opens this operation's box once the booking has loaded, when the booking offers it. */
  initialOperation?: 'checked_out' | 'return';
}

export function RentalDetailsDialog({
  id,
  settings,
  onChanged,
  onClose,
  initialOperation,
}: RentalDetailsDialogProps) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const load = useCallback(() => gateway.execute('booking.detail', { id }), [id]);
  const detail = useLoad(load);
  const [operation, setOperation] = useState<Panel | null>(null);
  const [asking, setAsking] = useState<{
    notice: NonNullable<ReturnType<typeof irreversibleNotice>>;
    values: FormValues;
  } | null>(null);
  const [settleReport, setSettleReport] = useState('');
  const [editing, setEditing] = useState(false);
  const [documentError, setDocumentError] = useState('');
  const [changedElsewhere, setChangedElsewhere] = useState(false);
  const currency = currencyOf(settings);
  const booking = detail.value?.booking;
  const status = textField(booking, 'status');
  // What the booking takes next, as the backend answers it with the detail.
  const offered = useMemo(() => detail.value?.next_statuses ?? [], [detail.value]);
  const canEdit = detail.value?.can_edit ?? false;
  const canExtend = detail.value?.can_extend ?? false;
  const canReturn = detail.value?.can_return ?? false;
  const money = (value: unknown) => formatMoney(value, currency);

  // The requested box opens once, on the first answer; later reloads leave the user's choice.
  const opened = useRef(false);
  const body = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (opened.current || !status) return;
    opened.current = true;
    if (initialOperation === 'return' && canReturn) setOperation({ type: 'return' });
    else if (initialOperation === 'checked_out' && offered.includes('checked_out'))
      setOperation({ type: 'status', status: 'checked_out' });
  }, [status, initialOperation, canReturn, offered]);

  const printDocument = useCallback(
    async (kind: DocumentKind) => {
      if (!detail.value) return;
      setDocumentError('');
      try {
        const pdf = await booking_document(id, kind);
        const base = `${textField(detail.value.booking, 'reference')}-${kind.replaceAll(' ', '-')}`;
        if (await save_pdf(pdf, base)) notify(t('Export saved'));
      } catch (error) {
        setDocumentError(errorText(error));
      }
    },
    [detail.value, id, notify, t],
  );
  // On paper, on a printer of this computer.
  const printOnPaper = useCallback(
    async (kind: DocumentKind) => {
      if (!detail.value) return;
      setDocumentError('');
      try {
        const pdf = await booking_document(id, kind);
        await printPdf(pdf, `${textField(detail.value.booking, 'reference')} ${kind}`);
      } catch (error) {
        setDocumentError(errorText(error));
      }
    },
    [detail.value, id],
  );
  const invoiceKind: DocumentKind = status === 'quotation' ? 'Quotation' : 'Invoice';

  // Ctrl+P and Ctrl+S work even inside fields; the Alt keys only outside them.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.metaKey || event.getModifierState?.('AltGraph')) return;
      // A dialog opened on top (Edit booking, a question) has the keys, not this one.
      if (!isInFrontDialog(body.current)) return;
      if (event.ctrlKey && !event.altKey && !event.shiftKey) {
        if (event.code === 'KeyP') void printOnPaper(invoiceKind);
        else if (event.code === 'KeyS') void printDocument(invoiceKind);
        else return;
        event.preventDefault();
        return;
      }
      if (!event.altKey || event.ctrlKey || event.shiftKey || isEditable(document.activeElement))
        return;
      let next: Panel | null = null;
      const forward = forwardStatus(offered);
      if (event.code === 'KeyD') void printDocument('Payment Receipt');
      else if (event.code === 'KeyP') next = { type: 'payment' };
      else if (event.code === 'KeyR' && canReturn) next = { type: 'return' };
      else if (event.code === 'KeyX' && canExtend) next = { type: 'extend' };
      else if (event.code === 'KeyC' && forward) next = { type: 'status', status: forward };
      else return;
      event.preventDefault();
      if (next) setOperation(next);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [offered, canReturn, canExtend, invoiceKind, printDocument, printOnPaper]);

  const open = (panel: Panel | null) => {
    setSettleReport('');
    setOperation(panel);
  };

  // An open panel, question or edit was filled from the booking as it was read: reading it again
  // underneath would change what the person is about to confirm. A write elsewhere is announced
  // instead, and the booking is read again once they are done or choose Reload.
  const holdingEdits = operation !== null || asking !== null || editing;
  const { reload } = detail;
  useRemoteChanges(() => {
    if (holdingEdits) setChangedElsewhere(true);
    else void reload();
  });
  useEffect(() => {
    if (holdingEdits || !changedElsewhere) return;
    setChangedElsewhere(false);
    void reload();
  }, [holdingEdits, changedElsewhere, reload]);
  const discardEdits = () => {
    setAsking(null);
    setEditing(false);
    open(null);
  };
  const changedNotice = changedElsewhere ? <ChangedElsewhere onReload={discardEdits} /> : null;

  const changed = async () => {
    setChangedElsewhere(false);
    await detail.reload();
    onChanged();
    notify(t('Record updated'));
  };

  const perform = async (done: Operation, values: FormValues) => {
    const after = await runOperation(done, id, values);
    await changed();
    // Goods coming back is when money is settled: always after the last unit, otherwise when
    // something is owed or held.
    const settle =
      done.type === 'return' &&
      (textField(after.booking, 'status') === 'completed' || hasMoneyToSettle(after));
    open(settle ? { type: 'settle', focus: false } : null);
  };

  const confirm = async (values: FormValues) => {
    if (!operation || operation.type === 'settle' || operation.type === 'start_now') return;
    const notice = detail.value && irreversibleNotice(operation, values, detail.value, currency);
    if (notice) setAsking({ notice, values });
    else await perform(operation, values);
  };

  const title = booking ? textField(booking, 'reference') : t('Loading…');
  return (
    <Modal title={title} onClose={onClose} size="large" testId="rental-details">
      {detail.error && <Alert>{detail.error}</Alert>}
      {documentError && <Alert>{documentError}</Alert>}
      {changedNotice}
      {!detail.value ? (
        !detail.error && <Spinner label={t('Loading…')} />
      ) : (
        <div className="rental-details" ref={body}>
          <Summary detail={detail.value} money={money} />
          <div className="details-actions">
            {offered
              .filter((next) => !DESTRUCTIVE.includes(next))
              .map((next) => (
                <button
                  key={next}
                  type="button"
                  className="button button-primary status-step"
                  onClick={() => open({ type: 'status', status: next })}
                  title={next === forwardStatus(offered) ? 'Alt+C' : undefined}
                >
                  {statusText(next)}
                </button>
              ))}
            {hasMoneyToSettle(detail.value) && (
              <button
                type="button"
                className="button button-primary"
                onClick={() => open({ type: 'settle', focus: true })}
              >
                <HandCoins size={15} aria-hidden /> Settle
              </button>
            )}
            {canEdit && (
              <button type="button" className="button" onClick={() => setEditing(true)}>
                <Pencil size={15} aria-hidden /> Edit booking
              </button>
            )}
            {canExtend && (
              <button
                type="button"
                className="button"
                onClick={() => open({ type: 'extend' })}
                title="Alt+X"
              >
                <CalendarPlus size={15} aria-hidden /> Extend rental
              </button>
            )}
            {canReturn && (
              <button
                type="button"
                className="button"
                onClick={() => open({ type: 'return' })}
                title="Alt+R"
              >
                <RotateCcw size={15} aria-hidden /> Record return
              </button>
            )}
            <button
              type="button"
              className="button"
              onClick={() => open({ type: 'payment' })}
              title="Alt+P"
            >
              <Wallet size={15} aria-hidden /> Record payment
            </button>
            <button
              type="button"
              className="button"
              onClick={() => void printDocument(invoiceKind)}
              title="Ctrl+S"
            >
              <FileDown size={15} aria-hidden /> PDF
            </button>
            <button
              type="button"
              className="button"
              onClick={() => void printDocument('Payment Receipt')}
              title="Alt+D"
            >
              <Receipt size={15} aria-hidden /> Receipt PDF
            </button>
            <button
              type="button"
              className="button"
              onClick={() => void printOnPaper(invoiceKind)}
              title="Ctrl+P"
            >
              <Printer size={15} aria-hidden /> Print
            </button>
            <button
              type="button"
              className="button"
              onClick={() => void printOnPaper('Payment Receipt')}
            >
              <Printer size={15} aria-hidden /> Print receipt
            </button>
            <SendToCustomerButton detail={detail.value} />
            {offered.some((next) => DESTRUCTIVE.includes(next)) && (
              // What ends a booking for good stands apart from the steps that move it on.
              <div className="details-actions-end">
                {offered
                  .filter((next) => DESTRUCTIVE.includes(next))
                  .map((next) => (
                    <button
                      key={next}
                      type="button"
                      className="button button-danger status-step"
                      onClick={() => open({ type: 'status', status: next })}
                    >
                      {statusText(next)}
                    </button>
                  ))}
              </div>
            )}
          </div>
          {operation?.type === 'settle' ? (
            <SettleBox
              key={JSON.stringify(detail.value.balances)}
              detail={detail.value}
              currency={currency}
              focus={operation.focus}
              report={settleReport}
              onSettled={async () => {
                await changed();
                open(null);
              }}
              onStopped={async (report) => {
                await detail.reload();
                onChanged();
                setSettleReport(report);
              }}
              onCancel={() => open(null)}
            />
          ) : operation?.type === 'start_now' ? (
            <StartNowBox
              detail={detail.value}
              currency={currency}
              onStarted={async () => {
                await changed();
                // On to the hand-over: checkout when the booking is ready, else its next step.
                const next = forwardStatus(offered);
                open(next ? { type: 'status', status: next } : null);
              }}
              onCancel={() => open(null)}
            />
          ) : (
            operation && (
              <OperationBox
                key={JSON.stringify(operation)}
                operation={operation}
                detail={detail.value}
                currency={currency}
                onConfirm={confirm}
                onCancel={() => open(null)}
                onStartNow={() => open({ type: 'start_now' })}
              />
            )
          )}
          {asking && (
            <ConfirmDialog
              title={asking.notice.title}
              message={asking.notice.message}
              confirmLabel={asking.notice.confirmLabel}
              onConfirm={async () => {
                if (operation?.type === 'status' || operation?.type === 'payment') {
                  await perform(operation, asking.values);
                }
                setAsking(null);
              }}
              onCancel={() => setAsking(null)}
            />
          )}
          {editing && (
            <NewReservationDialog
              booking={detail.value}
              notice={changedNotice}
              onSaved={() => {
                setEditing(false);
                void changed();
              }}
              onClose={() => setEditing(false)}
            />
          )}
          <ItemsTable detail={detail.value} money={money} />
          <h3 className="details-heading">Payment ledger</h3>
          <MiniTable
            headings={['Recorded', 'Type', 'Amount', 'Method', 'Reference', 'Notes']}
            rows={detail.value.ledger}
            cells={(entry) => [
              formatDateTime(entry.created_at),
              <StatusBadge key="kind" status={textField(entry, 'kind')} />,
              money(entry.amount),
              statusText(textField(entry, 'method'), 'payment_method'),
              textField(entry, 'reference'),
              textField(entry, 'notes'),
            ]}
            amountColumn={2}
            testId="payment-ledger"
          />
          <h3 className="details-heading">Return history</h3>
          <MiniTable
            headings={['Returned', 'Item', 'Qty', 'Condition', 'Damage', 'Late fee']}
            rows={detail.value.returns}
            cells={(entry) => [
              formatDateTime(entry.returned_at),
              itemName(detail.value!.items, textField(entry, 'item_id')),
              textField(entry, 'quantity'),
              textField(entry, 'condition'),
              money(entry.damage),
              money(entry.late),
            ]}
            amountColumn={4}
            testId="return-history"
          />
        </div>
      )}
    </Modal>
  );
}

/** A booking line by name and asset tag, as the return history names what came back. */
const itemName = (items: readonly Row[], itemId: string) => {
  const item = items.find((row) => textField(row, 'id') === itemId);
  return [textField(item, 'name'), textField(item, 'tag')].filter(Boolean).join(' ');
};

function Summary({ detail, money }: { detail: BookingDetail; money: (value: unknown) => string }) {
  const { booking, balances } = detail;
  return (
    <div className="details-summary">
      <div>
        <StatusBadge status={textField(booking, 'status')} />
        <p className="details-customer">{textField(booking, 'customer_name')}</p>
        <p className="muted">
          {formatDateTime(booking.start_at)} → {formatDateTime(booking.end_at)}
        </p>
      </div>
      <dl className="details-figures">
        <div>
          <dt>Outstanding balance</dt>
          <dd data-testid="outstanding">{money(balances.outstanding)}</dd>
        </div>
        <div>
          <dt>Deposit held</dt>
          <dd data-testid="deposit-held">{money(balances.held)}</dd>
        </div>
      </dl>
    </div>
  );
}

function ItemsTable({
  detail,
  money,
}: {
  detail: BookingDetail;
  money: (value: unknown) => string;
}) {
  const { booking } = detail;
  const total = numberField(booking, 'total') + numberField(booking, 'charges');
  return (
    <>
      <MiniTable
        headings={['Item', 'Asset', 'Qty', 'Returned', 'Agreed rate', 'Periods', 'Total']}
        rows={detail.items}
        cells={(item) => [
          textField(item, 'name'),
          textField(item, 'tag'),
          textField(item, 'quantity'),
          textField(item, 'returned'),
          money(item.rate),
          `${textField(item, 'units')} ${textField(item, 'interval')}`,
          money(item.total),
        ]}
        amountColumn={6}
        testId="booking-items"
      />
      <dl className="details-totals" data-testid="booking-totals">
        {(
          [
            ['Subtotal', booking.subtotal],
            ['Discount', booking.discount],
            ['Tax', booking.tax],
            ['Extra charges', booking.charges],
            ['Total', total],
          ] as const
        ).map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{money(value)}</dd>
          </div>
        ))}
      </dl>
    </>
  );
}

interface MiniTableProps {
  headings: readonly string[];
  rows: readonly Row[];
  cells: (row: Row) => ReactNode[];
  /** The column whose cells are amounts, aligned to the end. */
  amountColumn?: number;
  testId: string;
}

/** A small read-only table inside the dialog; empty cells show "—". */
function MiniTable({ headings, rows, cells, amountColumn, testId }: MiniTableProps) {
  return (
    <div className="table-scroll">
      <table className="mini-table" data-testid={testId}>
        <thead>
          <tr>
            {headings.map((heading, index) => (
              <th key={heading} className={index === amountColumn ? 'align-end' : undefined}>
                {heading}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.length === 0 ? (
            <tr>
              <td colSpan={headings.length} className="muted">
                —
              </td>
            </tr>
          ) : (
            rows.map((row, rowIndex) => (
              <tr key={textField(row, 'id') || rowIndex}>
                {cells(row).map((cell, index) => (
                  <td key={index} className={index === amountColumn ? 'align-end' : undefined}>
                    {cell === '' ? <span className="muted">—</span> : cell}
                  </td>
                ))}
              </tr>
            ))
          )}
        </tbody>
      </table>
    </div>
  );
}

interface OperationBoxProps {
  operation: Operation;
  detail: BookingDetail;
  currency: string;
  onConfirm: (values: FormValues) => Promise<void>;
  onCancel: () => void;
  onStartNow: () => void;
}

/**
 * The action box of one operation: the return form also takes a scanned item code, returns and
 * extensions show what they will charge, and a hand-over before the collection time offers to
 * start the rental now.
 */
function OperationBox({
  operation,
  detail,
  currency,
  onConfirm,
  onCancel,
  onStartNow,
}: OperationBoxProps) {
  const [values, setValues] = useState<FormValues>(() =>
    initialValues(operationFields(operation, detail, currency)),
  );
  const fields = useMemo(
    () => operationFields(operation, detail, currency, values),
    [operation, detail, currency, values],
  );
  const edit = (next: FormValues) =>
    setValues((current) =>
      operation.type === 'payment' ? paymentEdit(detail, current, next) : next,
    );
  const [early, setEarly] = useState(() => startsLater(detail));
  const handingOver =
    operation.type === 'status' &&
    (operation.status === 'checked_out' || operation.status === 'ready');
  const scanner =
    operation.type === 'return' ? (
      <CodeScanner
        label="Scan the returned item's tag, serial or barcode"
        onCode={async (code) => {
          const item = matchReturnedItem(code, detail.items);
          setValues((current) => ({ ...current, item_id: textField(item, 'id'), quantity: '1' }));
        }}
      />
    ) : null;
  const startOffer =
    handingOver && early ? (
      <Alert
        tone="info"
        action={
          <button type="button" className="button" onClick={onStartNow}>
            Start the rental now
          </button>
        }
      >
        Collection is booked for {formatDateTime(detail.booking.start_at)}; the rental can be handed
        over from then on.
      </Alert>
    ) : null;
  const preview =
    operation.type === 'return' ? (
      <ReturnPreview detail={detail} values={values} currency={currency} />
    ) : operation.type === 'extend' ? (
      <ExtendPreview detail={detail} values={values} currency={currency} />
    ) : null;
  return (
    <ActionBox
      title={operationTitle(operation)}
      fields={fields}
      values={values}
      onChange={edit}
      onConfirm={async (confirmed) => {
        try {
          await onConfirm(confirmed);
        } catch (failure) {
          // A hand-over refused before the collection time is what starting now is for.
          setEarly(startsLater(detail));
          throw failure;
        }
      }}
      onCancel={onCancel}
      preview={preview}
      testId="action-box"
    >
      {startOffer}
      {scanner}
    </ActionBox>
  );
}
