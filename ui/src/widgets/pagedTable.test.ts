import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ListPage, PageSource, Row } from '../gateway/actions';
import { SEARCH_DELAY_MS, createPagedTable } from './pagedTable';

type PageRequest = Parameters<PageSource['page']>[0];

/** A source whose pages arrive only when the test answers them, in any order. */
function fakeSource() {
  const asked: {
    request: PageRequest;
    answer: (page: ListPage) => Promise<void>;
    fail: (message: string) => Promise<void>;
  }[] = [];
  const matching = vi.fn(async (): Promise<Row[]> => []);
  const source: PageSource = {
    page: (request) =>
      new Promise((resolve, reject) => {
        asked.push({
          request,
          answer: async (page) => {
            resolve(page);
            await vi.advanceTimersByTimeAsync(0);
          },
          fail: async (message) => {
            reject(new Error(message));
            await vi.advanceTimersByTimeAsync(0);
          },
        });
      }),
    matching,
  };
  return { source, asked, matching, last: () => asked[asked.length - 1] };
}

const page = (label: string, total: number): ListPage => ({ rows: [{ id: label }], total });
const shown = (table: ReturnType<typeof createPagedTable>) => table.state().rows.map((r) => r.id);

/** A table showing its first page of a list of `total` rows. */
async function opened(total: number) {
  const fake = fakeSource();
  const table = createPagedTable(fake.source);
  table.load();
  await fake.last().answer(page('p1', total));
  return { ...fake, table };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('asking for pages', () => {
  it('asks for the first page with no search and no order of its own', async () => {
    const fake = fakeSource();
    const table = createPagedTable(fake.source);
    table.load();
    expect(fake.asked.map((a) => a.request)).toEqual([{ search: '', offset: 0, limit: 12 }]);
    expect(table.state()).toMatchObject({ loaded: false, loading: true });
    await fake.last().answer(page('p1', 30));
    expect(table.state()).toMatchObject({ loaded: true, loading: false, total: 30, page: 1 });
    expect(shown(table)).toEqual(['p1']);
  });

  it.each([
    [1, 2, 12],
    [3, 4, 36],
    [9, 4, 36], // beyond the last of 4 pages
  ])(
    'turning %i pages from the first shows page %i, asked from offset %i',
    async (delta, to, offset) => {
      const { table, last } = await opened(40);
      table.turn(delta);
      expect(table.state().page).toBe(to);
      expect(last().request).toMatchObject({ offset, limit: 12 });
    },
  );

  it('asks nothing when the turn stays on the same page', async () => {
    const { table, asked } = await opened(40);
    table.turn(-1);
    expect(asked).toHaveLength(1);
    table.turn(3);
    table.turn(1);
    expect(asked).toHaveLength(2);
  });

  it('keeps the rows on screen while the next page loads and after it fails', async () => {
    const { table, last } = await opened(40);
    table.turn(1);
    expect(table.state()).toMatchObject({ page: 2, loading: true });
    expect(shown(table)).toEqual(['p1']);
    await last().fail('Unknown sort column');
    expect(table.state()).toMatchObject({ loading: false, error: 'Unknown sort column' });
    expect(shown(table)).toEqual(['p1']);
    table.load();
    expect(last().request.offset).toBe(12);
    await last().answer(page('p2', 40));
    expect(table.state().error).toBe('');
    expect(shown(table)).toEqual(['p2']);
  });
});

describe('when the rows shrink under the page', () => {
  it.each([
    [13, 2, 12],
    [0, 1, 0],
  ])('a total of %i moves to page %i and asks from offset %i', async (total, to, offset) => {
    const { table, last } = await opened(40);
    table.turn(3);
    await last().answer(page('p4', 40));
    table.load(); // a refresh after rows went away
    await last().answer({ rows: [], total });
    expect(table.state()).toMatchObject({ page: to, total, loading: true });
    expect(last().request.offset).toBe(offset);
    expect(shown(table)).toEqual(['p4']);
    await last().answer(page(`p${to}`, total));
    expect(shown(table)).toEqual([`p${to}`]);
  });
});

describe('late answers', () => {
  it('drops a slow earlier page that arrives after a newer one', async () => {
    const { table, asked } = await opened(40);
    table.turn(1);
    table.turn(1);
    const [, second, third] = asked;
    await third.answer(page('p3', 40));
    await second.answer(page('p2', 40));
    expect(table.state().page).toBe(3);
    expect(shown(table)).toEqual(['p3']);
  });

  it('drops the failure of a request that was overtaken', async () => {
    const { table, asked } = await opened(40);
    table.turn(1);
    table.turn(1);
    await asked[2].answer(page('p3', 40));
    await asked[1].fail('Page offset must not be negative');
    expect(table.state().error).toBe('');
  });

  it('drops an answer of the old source once a new one is read, and every answer after cancel', async () => {
    const old = fakeSource();
    const table = createPagedTable(old.source);
    table.load();
    const fresh = fakeSource();
    table.load(fresh.source);
    await fresh.last().answer(page('fresh', 5));
    await old.last().answer(page('stale', 5));
    expect(shown(table)).toEqual(['fresh']);

    table.load();
    table.cancel();
    await fresh.last().answer(page('after cancel', 5));
    expect(shown(table)).toEqual(['fresh']);
    expect(table.state().loading).toBe(false);
  });
});

describe('search', () => {
  it('waits for a pause in typing, then asks once from the first page', async () => {
    const { table, asked, last } = await opened(40);
    table.turn(2);
    await last().answer(page('p3', 40));
    table.search('d');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 50);
    table.search('dr');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 1);
    expect(asked).toHaveLength(2);
    expect(table.state()).toMatchObject({ page: 3, search: '' });
    await vi.advanceTimersByTimeAsync(1);
    expect(asked).toHaveLength(3);
    expect(last().request).toEqual({ search: 'dr', offset: 0, limit: 12 });
    expect(table.state()).toMatchObject({ page: 1, search: 'dr' });
  });

  it('asks nothing when the text comes back to the search in force', async () => {
    const { table, asked } = await opened(40);
    table.search('x');
    table.search('');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    expect(asked).toHaveLength(1);
  });

  it('forgets a search still waiting when cancelled', async () => {
    const { table, asked } = await opened(40);
    table.search('x');
    table.cancel();
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    expect(asked).toHaveLength(1);
  });
});

describe('sort', () => {
  it('passes the header sort through and leaves it out once cleared', async () => {
    const { table, last } = await opened(40);
    table.turn(1);
    table.sort({ column: 'total', descending: true });
    expect(last().request).toEqual({
      search: '',
      sort: 'total',
      descending: true,
      offset: 12,
      limit: 12,
    });
    table.sort(null);
    expect(last().request).toEqual({ search: '', offset: 12, limit: 12 });
  });

  it('reads every matching row with the search and sort in force', async () => {
    const { table, matching, last } = await opened(40);
    table.sort({ column: 'customer', descending: false });
    table.search('silva');
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    await last().answer(page('p1', 1));
    await table.matching();
    expect(matching).toHaveBeenCalledWith({
      search: 'silva',
      sort: 'customer',
      descending: false,
    });
  });
});
