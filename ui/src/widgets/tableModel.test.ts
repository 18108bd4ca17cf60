import { describe, expect, it } from 'vitest';
import { clampPage, filterRows, nextSort, pageCount, pageRows, sortRows } from './tableModel';

const rows = [
  { id: 'b-1', customer: 'Zoë Perera', total: 1250, start_at: 1_700_000_000, status: 'pending' },
  { id: 'b-2', customer: 'adam Silva', total: 99, start_at: 1_600_000_000, status: 'checked_out' },
  { id: 'b-3', customer: 'Mala', total: 100000, start_at: null, status: 'completed' },
];

describe('filterRows', () => {
  it.each([
    ['silva', ['b-2']],
    ['SILVA', ['b-2']],
    ['1250', ['b-1']],
    ['1700000000', ['b-1']],
    ['b-3', ['b-3']],
    ['checked_out', ['b-2']],
    ['perera 1250', ['b-1']],
    ['', ['b-1', 'b-2', 'b-3']],
    ['nothing', []],
  ])('searching %j finds %j', (search, ids) => {
    expect(filterRows(rows, search).map((r) => r.id)).toEqual(ids);
  });
});

describe('sortRows', () => {
  it('keeps the backend order until a header is clicked', () => {
    expect(sortRows(rows, null).map((r) => r.id)).toEqual(['b-1', 'b-2', 'b-3']);
  });

  it.each([
    ['total', false, ['b-2', 'b-1', 'b-3']],
    ['total', true, ['b-3', 'b-1', 'b-2']],
    ['customer', false, ['b-2', 'b-3', 'b-1']],
    ['start_at', false, ['b-2', 'b-1', 'b-3']],
  ])('sorts by %s (descending %s)', (column, descending, ids) => {
    expect(sortRows(rows, { column, descending }).map((r) => r.id)).toEqual(ids);
  });

  it('sorts numbers numerically, not as text', () => {
    const numbers = [{ n: 10 }, { n: 9 }, { n: 100 }];
    expect(sortRows(numbers, { column: 'n', descending: false }).map((r) => r.n)).toEqual([
      9, 10, 100,
    ]);
  });

  it('reverses on a second click of the same header and starts ascending on another', () => {
    const first = nextSort(null, 'total');
    expect(first).toEqual({ column: 'total', descending: false });
    expect(nextSort(first, 'total')).toEqual({ column: 'total', descending: true });
    expect(nextSort(nextSort(first, 'total'), 'customer')).toEqual({
      column: 'customer',
      descending: false,
    });
  });
});

describe('paging', () => {
  const many = Array.from({ length: 25 }, (_, i) => ({ i }));

  it.each([
    [0, 1],
    [1, 1],
    [12, 1],
    [13, 2],
    [25, 3],
  ])('%i rows make %i pages', (count, pages) => {
    expect(pageCount(count)).toBe(pages);
  });

  it('clamps a page beyond the last to the last page', () => {
    expect(clampPage(9, 25)).toBe(3);
    expect(pageRows(many, 9).map((r) => r.i)).toEqual([24]);
    expect(clampPage(0, 25)).toBe(1);
  });

  it('holds 12 rows per page', () => {
    expect(pageRows(many, 2).map((r) => r.i)).toEqual([
      12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
    ]);
  });
});
