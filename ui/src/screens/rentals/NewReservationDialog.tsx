import { Plus, Trash2 } from 'lucide-react';
import { useCallback, useMemo, useRef, useState } from 'react';
import type { BookingStatus, BusinessSettings, RateInterval, Row } from '../../gateway/actions';
import { gateway } from '../../gateway/gateway';
import { todayInZone, addDays } from '../../lib/datetime';
import { textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import { useLoad } from '../../lib/useLoad';
import { CodeScanner } from '../../widgets/CodeScanner';
import { FieldFrame } from '../../widgets/FieldFrame';
import { Modal } from '../../widgets/Modal';
import { useToasts } from '../../widgets/Toast';
import { RecordForm, initialValues, type Field, type FormValues } from '../../widgets/RecordForm';
import { CreateButton } from '../shared/CreateButton';
import { LoadState } from '../shared/LoadState';
import { currencyOf } from '../shared/screenProps';
import { addScannedLine, emptyLine, type LineDraft } from './bookingRules';
import { LineStockNote, ReservationPreview, useReservationPreview } from './ReservationPreview';
import { bookingPayload, type LineStock } from './reservationPreviewModel';

const INTERVALS: readonly RateInterval[] = ['hourly', 'daily', 'weekly', 'monthly', 'custom'];
const INITIAL_STATUSES: readonly BookingStatus[] = ['draft', 'quotation', 'pending', 'confirmed'];
// Enough to find a product by typing; the selected product is always kept among them.
const MAX_PRODUCT_OPTIONS = 200;

interface Choices {
  customers: Row[];
  products: Row[];
  assets: Row[];
  settings: BusinessSettings;
}

const loadChoices = async (): Promise<Choices> => {
  const [customers, products, assets, settings] = await Promise.all([
    gateway.execute('list', { kind: 'customers' }),
    gateway.execute('list', { kind: 'inventory' }),
    gateway.execute('list', { kind: 'assets' }),
    gateway.execute('settings'),
  ]);
  return { customers, products, assets, settings };
};

/** What a reservation starts with when it is made from a choice elsewhere (the planner). */
export interface ReservationPrefill {
  product_id: string;
  /** "" for none. */
  asset_id: string;
  /** Date-time field texts in the business zone, "YYYY-MM-DDTHH:MM". */
  start_at: string;
  end_at: string;
}

function reservationFields(customers: readonly Row[], prefill?: ReservationPrefill): Field[] {
  const today = todayInZone();
  return [
    {
      name: 'customer_id',
      label: 'Customer',
      required: true,
      type: customers.map((c) => ({ value: textField(c, 'id'), label: textField(c, 'name') })),
    },
    {
      name: 'status',
      label: 'Create as',
      type: INITIAL_STATUSES.map((status) => ({ value: status, label: status })),
      defaultValue: 'confirmed',
    },
    {
      name: 'start_at',
      label: 'Collection date & time',
      type: 'datetime',
      defaultValue: prefill?.start_at ?? `${today}T09:00`,
      required: true,
    },
    {
      name: 'end_at',
      label: 'Return date & time',
      type: 'datetime',
      defaultValue: prefill?.end_at ?? `${addDays(today, 1)}T09:00`,
      required: true,
    },
    { name: 'discount', label: 'Discount amount', type: 'amount', defaultValue: '0.00' },
    {
      name: 'delivery_fee',
      label: 'Delivery / collection charge',
      type: 'amount',
      defaultValue: '0.00',
    },
    { name: 'cleaning_fee', label: 'Cleaning charge', type: 'amount', defaultValue: '0.00' },
    { name: 'coupon', label: 'Coupon code' },
    {
      name: 'delivery',
      label: 'Delivery / collection instructions',
      type: 'textarea',
      wide: true,
    },
    { name: 'notes', label: 'Notes', type: 'textarea', wide: true },
  ];
}

/** Names of the products of lines that do not fit, each once. */
function shortProducts(
  lines: readonly LineDraft[],
  stocks: ReadonlyArray<LineStock | null>,
  products: readonly Row[],
): string[] {
  const names = lines
    .filter((_, index) => stocks[index]?.fits === false)
    .map((line) =>
      textField(
        products.find((p) => textField(p, 'id') === line.product_id),
        'name',
      ),
    );
  return [...new Set(names)];
}

interface NewReservationDialogProps {
  onClose: () => void;
  onCreated: () => void;
  prefill?: ReservationPrefill;
}

export function NewReservationDialog({ onClose, onCreated, prefill }: NewReservationDialogProps) {
  const { t } = useI18n();
  const choices = useLoad(loadChoices);
  const [lines, setLines] = useState<LineDraft[]>(() => [
    prefill
      ? { ...emptyLine(1), product_id: prefill.product_id, asset_id: prefill.asset_id }
      : emptyLine(1),
  ]);
  const nextKey = useRef(2);
  const body = useRef<HTMLDivElement>(null);
  const fields = useMemo(
    () => (choices.value ? reservationFields(choices.value.customers, prefill) : []),
    [choices.value, prefill],
  );
  const [entered, setEntered] = useState<FormValues | null>(null);
  const values = useMemo(() => entered ?? initialValues(fields), [entered, fields]);
  const preview = useReservationPreview(values, lines);
  // A confirmed reservation takes its stock, so the backend refuses it when a line is short.
  const shortages =
    values.status === 'confirmed' && choices.value
      ? shortProducts(lines, preview.stocks, choices.value.products)
      : [];

  const addLine = useCallback(() => {
    setLines((current) => [...current, emptyLine(nextKey.current++)]);
  }, []);

  // The scanner is shown once the choices have loaded.
  const scan = async (code: string) => {
    const { products, assets } = choices.value!;
    setLines(addScannedLine(lines, code, products, assets, nextKey.current++));
    return 'Rental item added. Availability and pricing are checked when you save.';
  };

  const create = async (submitted: FormValues) => {
    await gateway.execute('booking.create', bookingPayload(submitted, lines));
    onCreated();
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (event.code === 'KeyA') addLine();
    else if (event.code === 'KeyB')
      body.current?.querySelector<HTMLInputElement>('[data-code-scanner]')?.focus();
    else return;
    event.preventDefault();
  };

  return (
    <Modal
      title={t('New reservation')}
      onClose={onClose}
      size="large"
      testId="new-reservation-dialog"
    >
      <div ref={body} className="new-reservation" onKeyDown={onKeyDown}>
        <p className="dialog-intro">
          Prices and tax are calculated by the local rental engine. Confirmed reservations allocate
          stock.
        </p>
        <LoadState error={choices.error} waiting={!choices.value} onRetry={choices.reload} />
        {choices.value && (
          <RecordForm
            fields={fields}
            values={values}
            onChange={setEntered}
            submitLabel="Create reservation"
            onSubmit={create}
            onCancel={onClose}
          >
            <CodeScanner label="Scan item barcode, asset tag or serial" onCode={scan} />
            <fieldset className="line-editor">
              <legend>Rental items</legend>
              {lines.map((line, index) => (
                <LineEditor
                  key={line.key}
                  line={line}
                  stock={preview.stocks[index]}
                  products={choices.value!.products}
                  assets={choices.value!.assets}
                  removable={lines.length > 1}
                  onChange={(changed) =>
                    setLines((current) => current.map((l) => (l.key === line.key ? changed : l)))
                  }
                  onRemove={() => setLines((current) => current.filter((l) => l.key !== line.key))}
                />
              ))}
              <button type="button" className="button" onClick={addLine} title="Alt+A">
                <Plus size={15} aria-hidden /> Add item
              </button>
            </fieldset>
            <ReservationPreview
              preview={preview}
              currency={currencyOf(choices.value.settings)}
              shortages={shortages}
            />
          </RecordForm>
        )}
      </div>
    </Modal>
  );
}

interface LineEditorProps {
  line: LineDraft;
  /** The line against the stock over the reservation's dates; null while unknown. */
  stock: LineStock | null;
  products: readonly Row[];
  assets: readonly Row[];
  removable: boolean;
  onChange: (line: LineDraft) => void;
  onRemove: () => void;
}

function LineEditor({
  line,
  stock,
  products,
  assets,
  removable,
  onChange,
  onRemove,
}: LineEditorProps) {
  const [search, setSearch] = useState('');
  const product = products.find((p) => textField(p, 'id') === line.product_id);
  const serialized = textField(product, 'tracking') === 'serialized';

  const options = useMemo(() => {
    const needle = search.trim().toLocaleLowerCase();
    const matching = products.filter(
      (p) =>
        needle === '' ||
        ['name', 'category', 'sku'].some((key) =>
          textField(p, key).toLocaleLowerCase().includes(needle),
        ),
    );
    const shown = matching.slice(0, MAX_PRODUCT_OPTIONS);
    if (product && !shown.includes(product)) shown.unshift(product);
    return shown;
  }, [products, search, product]);

  const freeAssets = useMemo(
    () =>
      assets.filter(
        (a) =>
          textField(a, 'product_id') === line.product_id && textField(a, 'status') === 'available',
      ),
    [assets, line.product_id],
  );

  return (
    <div
      className="line-row"
      data-testid="reservation-line"
      onKeyDown={(event) => {
        // Enter in a line's fields must not save the half-built reservation.
        if (event.key === 'Enter' && !event.ctrlKey) event.preventDefault();
      }}
    >
      <FieldFrame label="Find rental stock">
        <input
          type="search"
          value={search}
          autoComplete="off"
          onChange={(event) => setSearch(event.target.value)}
        />
      </FieldFrame>
      <FieldFrame label="Product">
        <select
          value={line.product_id}
          onChange={(event) =>
            onChange({ ...line, product_id: event.target.value, asset_id: '', quantity: 1 })
          }
        >
          <option value="">Select…</option>
          {options.map((p) => (
            <option key={textField(p, 'id')} value={textField(p, 'id')}>
              {textField(p, 'name')} · {textField(p, 'sku')}
            </option>
          ))}
        </select>
      </FieldFrame>
      {serialized ? (
        <FieldFrame label="Asset">
          <select
            value={line.asset_id}
            onChange={(event) => onChange({ ...line, asset_id: event.target.value })}
          >
            <option value="">Select…</option>
            {freeAssets.map((a) => (
              <option key={textField(a, 'id')} value={textField(a, 'id')}>
                {textField(a, 'tag')}
              </option>
            ))}
          </select>
        </FieldFrame>
      ) : (
        <FieldFrame label="Quantity">
          <input
            type="number"
            min={1}
            step={1}
            value={line.quantity}
            onChange={(event) =>
              onChange({
                ...line,
                quantity: Math.max(1, Math.trunc(Number(event.target.value)) || 1),
              })
            }
          />
        </FieldFrame>
      )}
      <FieldFrame label="Rate">
        <select
          value={line.interval}
          onChange={(event) => onChange({ ...line, interval: event.target.value as RateInterval })}
        >
          {INTERVALS.map((interval) => (
            <option key={interval} value={interval}>
              {interval}
            </option>
          ))}
        </select>
      </FieldFrame>
      <button
        type="button"
        className="icon-button line-remove"
        disabled={!removable}
        onClick={onRemove}
        aria-label="Remove item"
        title="Remove item"
      >
        <Trash2 size={16} />
      </button>
      {stock && <LineStockNote stock={stock} />}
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
