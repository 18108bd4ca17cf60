// How each report reads on screen and on paper: its columns in a sensible order with names an
// owner uses, amounts in the business currency, instants in the business zone and date format,
// stored codes as labels. The rows themselves stay as the backend sent them (the CSV keeps them).

import type { Row } from '../../gateway/actions';
import type { ReportKind } from '../../gateway/adminActions';
import { formatMoney } from '../../lib/amount';
import { businessClock, formatDateTime, formatEntry } from '../../lib/datetime';
import { label, type Vocabulary } from '../../lib/labels';
import { textField } from '../../lib/records';
import type { DateRange } from './period';

type Shape = 'text' | 'count' | 'money' | 'instant' | 'day' | Vocabulary;

interface ColumnSpec {
  key: string;
  name: string;
  shape: Shape;
}

export interface ReportColumn extends ColumnSpec {
  /** Numbers line up on the right. */
  numeric: boolean;
}

export const REPORT_NAMES: Record<ReportKind, string> = {
  revenue: 'Revenue by day',
  rentals: 'Rentals',
  availability: 'Availability',
  valuation: 'Stock valuation',
  overdue: 'Overdue rentals',
  balances: 'Booking balances',
  statement: 'Customer statement',
  deposits: 'Deposits',
  maintenance: 'Maintenance',
  damage: 'Returns with damage',
  payments: 'Payments',
  tax: 'Tax',
  utilization: 'Utilization',
};

const col = (key: string, name: string, shape: Shape = 'text'): ColumnSpec => ({
  key,
  name,
  shape,
});

const LEDGER: ColumnSpec[] = [
  col('created_at', 'Recorded', 'instant'),
  col('booking', 'Booking'),
  col('kind', 'Entry', 'ledger_kind'),
  col('amount', 'Amount', 'money'),
  col('method', 'Method', 'payment_method'),
  col('reference', 'Reference'),
  col('reverses', 'Reverses'),
];

const BALANCES: ColumnSpec[] = [
  col('reference', 'Booking'),
  col('customer', 'Customer'),
  col('status', 'Status', 'booking_status'),
  col('total', 'Total', 'money'),
  col('charges', 'Additional charges', 'money'),
  col('paid', 'Paid', 'money'),
  col('outstanding', 'Outstanding', 'money'),
  col('held_deposit', 'Deposit held', 'money'),
];

const LAYOUTS: Record<ReportKind, { columns: ColumnSpec[]; hidden?: string[] }> = {
  revenue: { columns: [col('day', 'Day', 'day'), col('revenue', 'Revenue', 'money')] },
  rentals: {
    columns: [
      col('reference', 'Booking'),
      col('customer', 'Customer'),
      col('status', 'Status', 'booking_status'),
      col('start_at', 'Starts', 'instant'),
      col('end_at', 'Ends', 'instant'),
      col('subtotal', 'Subtotal', 'money'),
      col('discount', 'Discount', 'money'),
      col('tax', 'Tax', 'money'),
      col('total', 'Total', 'money'),
      col('charges', 'Additional charges', 'money'),
    ],
  },
  availability: {
    columns: [
      col('sku', 'SKU'),
      col('name', 'Product'),
      col('category', 'Category'),
      col('tracking', 'Tracking', 'tracking'),
      col('quantity', 'Stock', 'count'),
      col('rented', 'On rental', 'count'),
      col('maintenance', 'In maintenance', 'count'),
      col('available', 'Free all period', 'count'),
      col('daily', 'Daily rate', 'money'),
    ],
    // The product's other particulars belong to Inventory; the CSV still carries them.
    hidden: [
      'description',
      'barcode',
      'brand',
      'model',
      'location',
      'branch',
      'hourly',
      'weekly',
      'monthly',
      'deposit',
      'cost',
      'replacement',
      'low_stock',
      'active',
    ],
  },
  valuation: {
    columns: [
      col('sku', 'SKU'),
      col('name', 'Product'),
      col('quantity', 'Stock', 'count'),
      col('cost', 'Unit cost', 'money'),
      col('valuation', 'Cost value', 'money'),
      col('replacement', 'Unit replacement', 'money'),
      col('replacement_value', 'Replacement value', 'money'),
    ],
  },
  overdue: {
    columns: [
      col('reference', 'Booking'),
      col('customer', 'Customer'),
      col('phone', 'Phone'),
      col('end_at', 'Due back', 'instant'),
      col('total', 'Total with charges', 'money'),
    ],
  },
  balances: { columns: BALANCES },
  statement: { columns: BALANCES },
  deposits: { columns: LEDGER },
  payments: { columns: LEDGER },
  maintenance: {
    columns: [
      col('name', 'Product'),
      col('description', 'Service / issue'),
      col('quantity', 'Quantity', 'count'),
      col('cost', 'Cost', 'money'),
      col('status', 'Status', 'maintenance_status'),
      col('opened_at', 'Opened', 'instant'),
      col('completed_at', 'Completed', 'instant'),
    ],
  },
  damage: {
    columns: [
      col('reference', 'Booking'),
      col('name', 'Item'),
      col('quantity', 'Quantity', 'count'),
      col('condition', 'Condition'),
      col('damage', 'Damage charge', 'money'),
      col('late', 'Late fee', 'money'),
      col('notes', 'Notes'),
      col('returned_at', 'Returned', 'instant'),
    ],
  },
  tax: {
    columns: [
      col('reference', 'Booking'),
      col('status', 'Status', 'booking_status'),
      col('created_at', 'Booked', 'instant'),
      col('tax', 'Tax', 'money'),
      col('total', 'Total', 'money'),
    ],
  },
  utilization: {
    columns: [
      col('sku', 'SKU'),
      col('name', 'Product'),
      col('quantity', 'Stock', 'count'),
      col('booked_units', 'Units booked', 'count'),
      col('rental_value', 'Rental value', 'money'),
    ],
  },
};

/** Record ids mean nothing to a reader; the rows carry references and names beside them. */
const isRecordId = (key: string) => key === 'id' || key.endsWith('_id');

/**
 * The columns to show for `rows` of `kind`: the report's own order for the members present, then
 * any member the backend added later (named from its key), never a record id. An empty report has
 * the single column "result".
 */
export function reportColumns(kind: ReportKind, rows: readonly Row[]): ReportColumn[] {
  if (rows.length === 0) return [{ key: 'result', name: 'result', shape: 'text', numeric: false }];
  const present = Object.keys(rows[0]);
  const layout = LAYOUTS[kind];
  const known = layout.columns.filter((column) => present.includes(column.key));
  const listed = new Set([...layout.columns.map((c) => c.key), ...(layout.hidden ?? [])]);
  const added = present
    .filter((key) => !listed.has(key) && !isRecordId(key))
    .map((key) => col(key, key.replaceAll('_', ' ')));
  return [...known, ...added].map((column) => ({
    ...column,
    numeric: column.shape === 'money' || column.shape === 'count',
  }));
}

export interface CellContext {
  currency: string;
  language: string;
  /** Every row of the report, for cells that name another row (a reversal's original entry). */
  rows: readonly Row[];
}

/** What a reversal undoes, named by its original entry when that entry is in the report. */
function reversedEntry(id: string, context: CellContext): string {
  if (id === '') return '';
  const original = context.rows.find((row) => textField(row, 'id') === id);
  if (!original) return 'An earlier entry';
  const kind = label('ledger_kind', textField(original, 'kind'), context.language);
  return `${kind} ${formatDateTime(original.created_at)}`;
}

/** One cell as a reader sees it; an empty value is "—". */
export function cellText(row: Row, column: ReportColumn, context: CellContext): string {
  const value = row[column.key];
  if (value === null || value === undefined || value === '') return '—';
  if (column.key === 'reverses') return reversedEntry(textField(row, 'reverses'), context) || '—';
  switch (column.shape) {
    case 'money':
      return formatMoney(value, context.currency);
    case 'instant':
      return formatDateTime(value);
    case 'day':
      return formatEntry(textField(row, column.key), businessClock().date_format, false);
    case 'count':
    case 'text':
      return textField(row, column.key);
    default:
      return label(column.shape, textField(row, column.key), context.language);
  }
}

/** The rows as the printed report lists them: each column's name with the cell as shown. */
export function readableRows(
  rows: readonly Row[],
  columns: readonly ReportColumn[],
  context: CellContext,
): Row[] {
  return rows.map((row) =>
    Object.fromEntries(columns.map((column) => [column.name, cellText(row, column, context)])),
  );
}

/** The line under a printed report's title: its name · first date to last date, as the shop writes dates. */
export function reportSubtitle(kind: ReportKind, range: DateRange): string {
  const format = businessClock().date_format;
  const from = formatEntry(range.from, format, false);
  const through = formatEntry(range.through, format, false);
  return `${REPORT_NAMES[kind]} · ${from} to ${through}`;
}
