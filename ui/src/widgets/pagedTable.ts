// A record table read a page at a time from its source: which page to ask for, when to ask again
// and which answer to believe. Rendering lives in RecordTable; the page rules in tableModel.
//
// Every request takes a new ticket and only the newest ticket's answer is kept: a slow earlier
// page never overwrites a newer one, and an answer arriving after `cancel` is dropped. The rows on
// screen are those of the last page that arrived; they stay while the next page loads or fails.

import type { ListFilter, PageSource, Row } from '../gateway/actions';
import { errorText } from '../gateway/gateway';
import { PAGE_SIZE, clampPage, type SortState } from './tableModel';

/** Typing waits this long for a pause before the search goes to the backend. */
export const SEARCH_DELAY_MS = 250;

export interface PagedState {
  /** The page asked for, from 1. */
  page: number;
  /** The search the rows were asked with; the search box may already hold newer text. */
  search: string;
  sort: SortState;
  /** The last page that arrived. */
  rows: readonly Row[];
  /** Rows matching the search in all, as the last answer counted them. */
  total: number;
  /** False until the first page has arrived. */
  loaded: boolean;
  loading: boolean;
  /** The newest request's failure; "" once a page arrives. */
  error: string;
}

export interface PagedTable {
  subscribe(listener: () => void): () => void;
  /** The current state; the same object until something changes. */
  state(): PagedState;
  /** Reads the current page again, from `source` when given (the list itself changed). */
  load(source?: PageSource): void;
  /** The search box's text; sent after a pause in typing, starting again from page 1. */
  search(text: string): void;
  sort(sort: SortState): void;
  /** Moves by `delta` pages, kept within the pages there are. */
  turn(delta: number): void;
  /** Every row matching the current search, in the current order. */
  matching(): Promise<Row[]>;
  /** Forgets a pending search and drops every answer still on its way. */
  cancel(): void;
}

function filterOf(search: string, sort: SortState): ListFilter {
  return sort ? { search, sort: sort.column, descending: sort.descending } : { search };
}

export function createPagedTable(initialSource: PageSource): PagedTable {
  let source = initialSource;
  let state: PagedState = {
    page: 1,
    search: '',
    sort: null,
    rows: [],
    total: 0,
    loaded: false,
    loading: false,
    error: '',
  };
  let ticket = 0;
  let typing: ReturnType<typeof setTimeout> | undefined;
  const listeners = new Set<() => void>();

  const update = (change: Partial<PagedState>) => {
    state = { ...state, ...change };
    listeners.forEach((listener) => listener());
  };

  async function fetchPage() {
    const mine = ++ticket;
    const { page, search, sort } = state;
    if (!state.loading) update({ loading: true });
    try {
      const answer = await source.page({
        ...filterOf(search, sort),
        offset: (page - 1) * PAGE_SIZE,
        limit: PAGE_SIZE,
      });
      if (mine !== ticket) return;
      const last = clampPage(page, answer.total);
      if (last < page) {
        // Rows went away under this page (a search, a deletion): show the last page there is.
        update({ page: last, total: answer.total });
        return fetchPage();
      }
      update({ rows: answer.rows, total: answer.total, loaded: true, loading: false, error: '' });
    } catch (failure) {
      if (mine === ticket) update({ loading: false, error: errorText(failure) });
    }
  }

  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    state: () => state,
    load(next = source) {
      source = next;
      void fetchPage();
    },
    search(text) {
      clearTimeout(typing);
      typing = setTimeout(() => {
        if (text === state.search) return;
        update({ search: text, page: 1 });
        void fetchPage();
      }, SEARCH_DELAY_MS);
    },
    sort(sort) {
      update({ sort });
      void fetchPage();
    },
    turn(delta) {
      const page = clampPage(state.page + delta, state.total);
      if (page === state.page) return;
      update({ page });
      void fetchPage();
    },
    matching: () => source.matching(filterOf(state.search, state.sort)),
    cancel() {
      clearTimeout(typing);
      ticket += 1;
      if (state.loading) update({ loading: false });
    },
  };
}
