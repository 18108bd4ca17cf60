// Reading an inventory price list from CSV, apart from the dialog: the file's limits, the
// parser, and what each row sends and reports. Every refusal is a message for the user.

import type { ProductCreate } from '../../gateway/catalogActions';
import { amountInputText, parseAmount } from '../../lib/amount';
import { RATE_FIELDS } from './inventoryRules';

export const MAX_IMPORT_BYTES = 2_000_000;
export const MAX_IMPORT_ROWS = 1000;

/** Columns sent as numbers; their values are already minor units or unit counts. */
const NUMERIC_COLUMNS = [
  'quantity',
  'hourly',
  'daily',
  'weekly',
  'monthly',
  'deposit',
  'cost',
  'replacement',
  'low_stock',
] as const;

/** The columns holding prices, in integer minor units. */
export const PRICE_COLUMNS = RATE_FIELDS;

const COUNT_COLUMNS = ['quantity', 'low_stock'] as const;

const WHOLE_NUMBER = /^\d+$/;

/** "1,200.00" for 120000 minor units. */
const majorText = (minor: number) => {
  const [whole, fraction] = amountInputText(minor).split('.');
  return `${Number(whole).toLocaleString('en-US')}.${fraction}`;
};

/**
 * Why a price cell is refused, showing what to write instead: "1200.00" was meant as 1,200.00 and
 * would otherwise be read as 1200 minor units (12.00) without a word.
 */
function priceProblem(column: string, cell: string): string {
  let example = 120000;
  try {
    example = parseAmount(cell.replaceAll(',', '')) || example;
  } catch {
    // Not an amount at all: the standard example shows the form.
  }
  return `${column} must be in minor units, e.g. ${example} for ${majorText(example)}`;
}

/**
 * What is wrong with a row before anything is saved: a price or count that is not a whole number,
 * or a SKU that is already in the inventory (`existingSkus`, lower case, as SKUs ignore case) or
 * earlier in the file (`earlierSkus`, likewise). An empty cell counts as 0.
 */
export function rowProblems(
  values: Record<string, string>,
  existingSkus: ReadonlySet<string>,
  earlierSkus: ReadonlySet<string> = new Set(),
): string[] {
  const problems: string[] = [];
  const sku = (values.sku ?? '').trim().toLowerCase();
  if (sku !== '' && existingSkus.has(sku)) problems.push('SKU already exists in inventory');
  else if (sku !== '' && earlierSkus.has(sku)) problems.push('SKU appears earlier in this file');
  for (const column of PRICE_COLUMNS) {
    const cell = (values[column] ?? '').trim();
    if (cell !== '' && !WHOLE_NUMBER.test(cell)) problems.push(priceProblem(column, cell));
  }
  for (const column of COUNT_COLUMNS) {
    const cell = (values[column] ?? '').trim();
    if (cell !== '' && !WHOLE_NUMBER.test(cell)) problems.push(`${column} must be a whole number`);
  }
  return problems;
}

/** Every row's problems, a SKU repeated in the file being refused after its first row. */
export function previewProblems(
  rows: readonly ImportRow[],
  existingSkus: ReadonlySet<string>,
): string[][] {
  const seen = new Set<string>();
  return rows.map(({ values }) => {
    const problems = rowProblems(values, existingSkus, seen);
    seen.add((values.sku ?? '').trim().toLowerCase());
    return problems;
  });
}

export interface ImportRow {
  /** The record's position in the file, the header being 1. */
  row: number;
  values: Record<string, string>;
}

/** Refuses a file over the size limit before it is read. */
export function checkImportSize(bytes: number): void {
  if (bytes > MAX_IMPORT_BYTES) throw new Error('CSV must be under 2 MB');
}

/**
 * The file's records as lists of cells. Quoted text may hold commas, line breaks and doubled
 * quotes; CR, LF and CR LF end a record outside quotes; records of empty cells are dropped.
 */
export function parseCsvRecords(text: string): string[][] {
  const source = text.startsWith('\uFEFF') ? text.slice(1) : text;
  const records: string[][] = [];
  let record: string[] = [];
  let field = '';
  let quoted = false;
  const endRecord = () => {
    record.push(field);
    if (record.some((cell) => cell !== '')) records.push(record);
    record = [];
    field = '';
  };
  for (let i = 0; i < source.length; i += 1) {
    const char = source[i];
    if (quoted) {
      if (char !== '"') field += char;
      else if (source[i + 1] === '"') {
        field += '"';
        i += 1;
      } else quoted = false;
    } else if (char === '"') quoted = true;
    else if (char === ',') {
      record.push(field);
      field = '';
    } else if (char === '\r' || char === '\n') {
      if (char === '\r' && source[i + 1] === '\n') i += 1;
      endRecord();
    } else field += char;
  }
  if (quoted) throw new Error('Unclosed CSV quote');
  endRecord();
  return records;
}

/** The data rows keyed by the header's names, or the first reason the file is refused. */
export function parseImportCsv(text: string): ImportRow[] {
  const [header, ...records] = parseCsvRecords(text);
  if (!header) return [];
  if (new Set(header).size !== header.length) throw new Error('CSV has duplicate column names');
  const rows = records.map((cells, index): ImportRow => {
    const row = index + 2;
    if (cells.length !== header.length) {
      throw new Error(`CSV row ${row} has the wrong number of columns`);
    }
    return { row, values: Object.fromEntries(header.map((name, i) => [name, cells[i]])) };
  });
  if (rows.length > MAX_IMPORT_ROWS) throw new Error('Import at most 1000 rows at a time');
  return rows;
}

/** What `product.create` receives for a row; serialized stock cannot come from a price list. */
export function importPayload(values: Record<string, string>): ProductCreate {
  if ('tracking' in values && values.tracking !== 'quantity') {
    throw new Error('Serialized assets must be created individually');
  }
  const numbers = Object.fromEntries(
    NUMERIC_COLUMNS.map((column) => [column, column in values ? Number(values[column]) : 0]),
  );
  return { ...values, ...numbers, tracking: 'quantity', quantity: numbers.quantity, assets: [] };
}

/** One row's outcome as the result list shows it. */
export function importResultLine(row: ImportRow, error: string | null): string {
  const outcome = error === null ? 'imported' : `FAILED — ${error}`;
  return `Row ${row.row} (${row.values.sku ?? ''}): ${outcome}`;
}
