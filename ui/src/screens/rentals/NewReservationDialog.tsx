import { Plus, UserPlus } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { BookingDetail, BookingStatus, BusinessSettings, Row } from '../../gateway/actions';
import { gateway } from '../../gateway/gateway';
import { addDays, todayInZone } from '../../lib/datetime';
import { numberField, textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import { useLoad } from '../../lib/useLoad';
import { CodeScanner } from '../../widgets/CodeScanner';
import { Modal, isInFrontDialog } from '../../widgets/Modal';
import { RecordForm, initialValues, type Field, type FormValues } from '../../widgets/RecordForm';
import { SearchPicker, type PickerChoice } from '../../widgets/SearchPicker';
import { useToasts } from '../../widgets/Toast';
import { ContactDialog } from '../contacts/ContactDialog';
import { CreateButton } from '../shared/CreateButton';
import { LoadState } from '../shared/LoadState';
import { currencyOf } from '../shared/screenProps';
import { addScannedLine, emptyLine, type LineDraft } from './bookingRules';
import { ReservationLine } from './ReservationLine';
import { ReservationPreview, useReservationPreview } from './ReservationPreview';
import {
  canRevise,
  revision,
  revisionStart,
  update,
  updateStart,
  type ReservationStart,
} from './reservationForm';
import { bookingPayload, type LineStock } from './reservationPreviewModel';
import { customerPage, recordById, recordsForCode } from './reservationRecords';

const INITIAL_STATUSES: readonly BookingStatus[] = ['draft', 'quotation', 'pending', 'confirmed'];

/** What a reservation starts with when it is made from a choice elsewhere (the planner). */
export interface ReservationPrefill {
  product_id: string;
  /** "" for none. */
  asset_id: string;
  /** Date-time field texts in the business zone, "YYYY-MM-DDTHH:MM". */
  start_at: string;
  end_at: string;
}

/**
 * A new reservation; a booking not yet handed over, edited whole and priced again; or a booking
 * already out, whose lines and prices stay.
 */
type Editing = 'create' | 'revise' | 'update';

function reservationFields(editing: Editing): Field[] {
  const today = todayInZone();
  const dates: Field[] = [
    {
      name: 'start_at',
      label: 'Collection date & time',
      type: 'datetime',
      defaultValue: `${today}T09:00`,
      required: true,
    },
    {
      name: 'end_at',
      label: 'Return date & time',
      type: 'datetime',
      defaultValue: `${addDays(today, 1)}T09:00`,
      required: true,
    },
  ];
  const texts: Field[] = [
    {
      name: 'delivery',
      label: 'Delivery / collection instructions',
      type: 'textarea',
      wide: true,
    },
    { name: 'notes', label: 'Notes', type: 'textarea', wide: true },
  ];
  if (editing === 'update') return [...dates, ...texts];
  const charges: Field[] = [
    { name: 'discount', label: 'Discount amount', type: 'amount', defaultValue: '0.00' },
    {
      name: 'delivery_fee',
      label: 'Delivery / collection charge',
      type: 'amount',
      defaultValue: '0.00',
    },
    { name: 'cleaning_fee', label: 'Cleaning charge', type: 'amount', defaultValue: '0.00' },
    { name: 'coupon', label: 'Coupon code' },
  ];
  const status: Field = {
    name: 'status',
    label: 'Create as',
    type: INITIAL_STATUSES.map((value) => ({ value, label: value })),
    defaultValue: 'confirmed',
  };
  return [...(editing === 'create' ? [status] : []), ...dates, ...charges, ...texts];
}

function newReservationStart(prefill: ReservationPrefill | undefined): ReservationStart {
  const values = { ...initialValues(reservationFields('create')), customer_id: '' };
  if (!prefill) return { values, lines: [emptyLine(1)] };
  return {
    values: { ...values, start_at: prefill.start_at, end_at: prefill.end_at },
    lines: [{ ...emptyLine(1), product_id: prefill.product_id, asset_id: prefill.asset_id }],
  };
}

const customerChoice = (customer: Row): PickerChoice => ({
  id: textField(customer, 'id'),
  label: textField(customer, 'name'),
  detail: [textField(customer, 'phone'), textField(customer, 'email')]
    .filter((text) => text !== '')
    .join(' · '),
});

/** Names of the products of lines that do not fit, each once. */
function shortProducts(
  lines: readonly LineDraft[],
  stocks: ReadonlyArray<LineStock | null>,
  products: ReadonlyMap<string, Row>,
): string[] {
  const names = lines
    .filter((_, index) => stocks[index]?.fits === false)
    .map((line) => textField(products.get(line.product_id), 'name'));
  return [...new Set(names)];
}

const loadSettings = () => gateway.execute('settings');

interface NewReservationDialogProps {
  onClose: () => void;
  /** A new reservation was made. */
  onCreated?: () => void;
  prefill?: ReservationPrefill;
  /** Edit this booking instead of making a new one. */
  booking?: BookingDetail;
  /** The edited booking was saved. */
  onSaved?: () => void;
  /** Shown above the form: that the booking changed at another desk, say. */
  notice?: ReactNode;
}

/** New reservation, or "Edit booking" for an existing one. */
export function NewReservationDialog({
  onClose,
  onCreated,
  prefill,
  booking,
  onSaved,
  notice,
}: NewReservationDialogProps) {
  const { t } = useI18n();
  const id = textField(booking?.booking, 'id');
  const status = textField(booking?.booking, 'status');
  const editing: Editing = !booking ? 'create' : canRevise(status) ? 'revise' : 'update';
  const settings = useLoad(loadSettings);
  // A booking not yet handed over starts from its inputs as the backend reads them back.
  const loadRevision = useCallback(
    async () =>
      editing === 'revise'
        ? revisionStart((await gateway.execute('booking.revise_quote', { id })).request)
        : null,
    [editing, id],
  );
  const revisionLoad = useLoad(loadRevision);
  const [created] = useState(() => newReservationStart(prefill));
  const [out] = useState(() => (editing === 'update' ? updateStart(booking!.booking) : null));
  const start = editing === 'create' ? created : editing === 'update' ? out : revisionLoad.value;

  return (
    <Modal
      title={booking ? 'Edit booking' : t('New reservation')}
      onClose={onClose}
      size="large"
      testId="new-reservation-dialog"
    >
      {notice}
      {start ? (
        <ReservationForm
          editing={editing}
          bookingId={id}
          bookingStatus={status}
          start={start}
          customerName={textField(booking?.booking, 'customer_name')}
          bookedTotal={booking && numberField(booking.booking, 'total')}
          settings={settings.value ?? {}}
          onClose={onClose}
          onDone={() => (booking ? onSaved?.() : onCreated?.())}
        />
      ) : (
        <LoadState error={revisionLoad.error} waiting onRetry={revisionLoad.reload} />
      )}
    </Modal>
  );
}

interface ReservationFormProps {
  editing: Editing;
  /** The edited booking's id and status; "" for a new reservation. */
  bookingId: string;
  bookingStatus: string;
  start: ReservationStart;
  customerName: string;
  /** The edited booking's total as it stands. */
  bookedTotal?: number;
  settings: BusinessSettings;
  onClose: () => void;
  onDone: () => void;
}

function ReservationForm({
  editing,
  bookingId,
  bookingStatus,
  start,
  customerName,
  bookedTotal,
  settings,
  onClose,
  onDone,
}: ReservationFormProps) {
  const fields = useMemo(() => reservationFields(editing), [editing]);
  const [values, setValues] = useState<FormValues>(start.values);
  const [lines, setLines] = useState<LineDraft[]>(start.lines);
  const [customer, setCustomer] = useState(customerName);
  const [addingCustomer, setAddingCustomer] = useState(false);
  // Products the form has read, by id: picked, scanned, or read for a line that names one.
  const [products, setProducts] = useState<ReadonlyMap<string, Row>>(new Map());
  const asked = useRef(new Set<string>());
  const nextKey = useRef(start.lines.length + 1);
  const current = useRef(lines);
  const body = useRef<HTMLDivElement>(null);
  useEffect(() => {
    current.current = lines;
  });

  const revising = useMemo(
    () => (editing === 'revise' ? { id: bookingId, start } : null),
    [editing, bookingId, start],
  );
  const preview = useReservationPreview(values, lines, revising);
  // Stock-holding bookings are refused when a line is short: warn before that happens.
  const holdsStock =
    editing === 'create'
      ? values.status === 'confirmed'
      : ['confirmed', 'ready'].includes(bookingStatus);
  const shortages = holdsStock ? shortProducts(lines, preview.stocks, products) : [];

  const remember = useCallback((rows: readonly Row[]) => {
    setProducts((known) => {
      const next = new Map(known);
      rows.forEach((row) => next.set(textField(row, 'id'), row));
      return next;
    });
  }, []);

  // A prefilled or edited line names a product the form has not read yet.
  useEffect(() => {
    for (const line of lines) {
      const id = line.product_id;
      if (id === '' || products.has(id) || asked.current.has(id)) continue;
      asked.current.add(id);
      recordById('inventory', id).then(
        (product) => product && remember([product]),
        () => asked.current.delete(id),
      );
    }
  }, [lines, products, remember]);

  const addLine = useCallback(() => {
    setLines((now) => [...now, emptyLine(nextKey.current++)]);
  }, []);

  // Alt+A and Alt+B work wherever the focus is in this dialog, while no other is above it.
  useEffect(() => {
    if (editing === 'update') return;
    const onKey = (event: KeyboardEvent) => {
      if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
      if (!body.current || !isInFrontDialog(body.current)) return;
      if (event.code === 'KeyA') addLine();
      else if (event.code === 'KeyB')
        body.current.querySelector<HTMLInputElement>('[data-code-scanner]')?.focus();
      else return;
      event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [editing, addLine]);

  const scan = async (code: string) => {
    const found = await recordsForCode(code);
    const next = addScannedLine(
      current.current,
      code,
      found.products,
      found.assets,
      nextKey.current,
    );
    nextKey.current += 1;
    remember(found.products);
    current.current = next;
    setLines(next);
    return 'Rental item added. Availability and pricing are checked when you save.';
  };

  const chooseCustomer = (row: Row) => {
    setValues((now) => ({ ...now, customer_id: textField(row, 'id') }));
    setCustomer(textField(row, 'name'));
  };

  const save = async (submitted: FormValues) => {
    if (!submitted.customer_id) throw new Error('Customer is required');
    if (editing === 'create') {
      await gateway.execute('booking.create', bookingPayload(submitted, lines));
    } else if (editing === 'revise') {
      await gateway.execute('booking.revise', revision(bookingId, start, submitted, lines));
    } else {
      await gateway.execute('booking.update', update(bookingId, start, submitted));
    }
    onDone();
  };

  return (
    <div ref={body} className="new-reservation">
      <p className="dialog-intro">
        {editing === 'create'
          ? 'Prices and tax are calculated by the local rental engine. Confirmed reservations allocate stock.'
          : editing === 'revise'
            ? 'Saving prices the booking again with the current rates and settings. The stock it holds itself counts as free for these changes.'
            : 'This rental is already out: its items and prices stay as they are. Dates change here without repricing; use “Extend rental” to charge for more time.'}
      </p>
      <RecordForm
        fields={fields}
        values={values}
        onChange={setValues}
        submitLabel={editing === 'create' ? 'Create reservation' : 'Save changes'}
        onSubmit={save}
        onCancel={onClose}
      >
        <div className="reservation-customer">
          <SearchPicker
            label="Customer"
            placeholder="Search by name, phone or e-mail"
            required
            autoFocus
            chosen={customer}
            search={customerPage}
            describe={customerChoice}
            onPick={chooseCustomer}
          />
          <button type="button" className="button" onClick={() => setAddingCustomer(true)}>
            <UserPlus size={15} aria-hidden /> New customer
          </button>
        </div>
        {editing !== 'update' && (
          <div className="reservation-items">
            <div className="reservation-lines">
              <CodeScanner label="Scan item barcode, asset tag or serial" onCode={scan} />
              <fieldset className="line-editor">
                <legend>Rental items</legend>
                {lines.map((line, index) => (
                  <ReservationLine
                    key={line.key}
                    line={line}
                    product={products.get(line.product_id)}
                    stock={preview.stocks[index]}
                    removable={lines.length > 1}
                    onProduct={(product) => {
                      remember([product]);
                      const id = textField(product, 'id');
                      if (id === line.product_id) return;
                      setLines((now) =>
                        now.map((l) =>
                          l.key === line.key
                            ? { ...l, product_id: id, asset_id: '', quantity: 1 }
                            : l,
                        ),
                      );
                    }}
                    onChange={(changed) =>
                      setLines((now) => now.map((l) => (l.key === line.key ? changed : l)))
                    }
                    onRemove={() => setLines((now) => now.filter((l) => l.key !== line.key))}
                  />
                ))}
                <button type="button" className="button" onClick={addLine} title="Alt+A">
                  <Plus size={15} aria-hidden /> Add item
                </button>
              </fieldset>
            </div>
            <ReservationPreview
              preview={preview}
              currency={currencyOf(settings)}
              shortages={shortages}
              booked={bookedTotal}
            />
          </div>
        )}
      </RecordForm>
      {addingCustomer && (
        <ContactDialog
          kind="customer"
          canSave
          settings={settings}
          onClose={() => setAddingCustomer(false)}
          onSaved={(id) => {
            setAddingCustomer(false);
            setValues((now) => ({ ...now, customer_id: id }));
            recordById('customers', id).then(
              (saved) => setCustomer(textField(saved, 'name')),
              () => setCustomer(''),
            );
          }}
          // A new customer has no bookings to open.
          onOpenBooking={() => {}}
        />
      )}
    </div>
  );
}

/** "New reservation" for pages that offer it (also on Alt+N): the button and its dialog. */
export function NewReservationButton({ onCreated }: { onCreated: () => void }) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const [open, setOpen] = useState(false);
  return (
    <>
      <CreateButton
        label={t('New reservation')}
        onClick={() => setOpen(true)}
        testId="new-reservation"
      />
      {open && (
        <NewReservationDialog
          onClose={() => setOpen(false)}
          onCreated={() => {
            setOpen(false);
            onCreated();
            notify(t('Reservation created'));
          }}
        />
      )}
    </>
  );
}
