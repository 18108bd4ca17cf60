// The record table's rules, kept apart from rendering: search over raw values, header sorting,
// and 12-row pages.

import type { Row } from '../gateway/actions';

export type SortState = { column: string; descending: boolean } | null;

export const PAGE_SIZE = 12;

const rawText = (value: unknown) =>
  value === undefined || value === null
    ? ''
    : typeof value === 'object'
      ? JSON.stringify(value)
      : String(value);

// Each row's searchable text is built once: a busy shop's lists hold a hundred thousand rows, and
// rebuilding every row's text on each keystroke would freeze the window.
const searchTexts = new WeakMap<Row, string>();

function searchText(row: Row): string {
  let text = searchTexts.get(row);
  if (text === undefined) {
    text = Object.values(row).map(rawText).join(' ').toLocaleLowerCase();
    searchTexts.set(row, text);
  }
  return text;
}

/** Rows whose raw values, joined by spaces, contain the search text in any letter case. */
export function filterRows(rows: readonly Row[], search: string): Row[] {
  const needle = search.trim().toLocaleLowerCase();
  if (needle === '') return [...rows];
  return rows.filter((row) => searchText(row).includes(needle));
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

function compare(a: unknown, b: unknown): number {
  const aMissing = a === undefined || a === null || a === '';
  const bMissing = b === undefined || b === null || b === '';
  if (aMissing || bMissing) return aMissing === bMissing ? 0 : aMissing ? 1 : -1;
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return collator.compare(rawText(a), rawText(b));
}

/** Stable sort by one column; without a sort the backend's order stands. */
export function sortRows(rows: readonly Row[], sort: SortState): Row[] {
  if (!sort) return [...rows];
  const sign = sort.descending ? -1 : 1;
  return rows
    .map((row, index) => ({ row, index }))
    .sort((x, y) => sign * compare(x.row[sort.column], y.row[sort.column]) || x.index - y.index)
    .map((entry) => entry.row);
}

/** The next sort after a click on `column`: a new column sorts ascending, the same one flips. */
export function nextSort(current: SortState, column: string): SortState {
  if (current?.column === column) return { column, descending: !current.descending };
  return { column, descending: false };
}

export function pageCount(rowCount: number): number {
  return Math.max(1, Math.ceil(rowCount / PAGE_SIZE));
}

/** A page number beyond the last is clamped to the last page; pages count from 1. */
export function clampPage(page: number, rowCount: number): number {
  return Math.min(Math.max(1, page), pageCount(rowCount));
}

export function pageRows(rows: readonly Row[], page: number): Row[] {
  const start = (clampPage(page, rows.length) - 1) * PAGE_SIZE;
  return rows.slice(start, start + PAGE_SIZE);
}
