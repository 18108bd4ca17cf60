import {
  useCallback,
  useDeferredValue,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from 'react';
import { ArrowDown, ArrowUp, Inbox, RotateCw } from 'lucide-react';
import type { PageSource, Row } from '../gateway/actions';
import { useI18n } from '../lib/useI18n';
import { countText } from '../lib/labels';
import { Alert } from './Alert';
import { Pager, SearchBox, usePageKeys } from './Pager';
import { createPagedTable } from './pagedTable';
import { Spinner } from './Spinner';
import {
  clampPage,
  filterRows,
  nextSort,
  pageCount,
  pageRows,
  sortRows,
  type SortState,
} from './tableModel';

export interface Column {
  key: string;
  label: string;
  /** The cell's content; by default the raw value as text. */
  render?: (row: Row) => ReactNode;
  align?: 'start' | 'end';
  /** False for a column of controls rather than data: its heading does not sort. */
  sortable?: false;
}

interface TableProps {
  columns: readonly Column[];
  /** Opening a record: rows become focusable (Enter or Space opens, Up and Down move). */
  onOpen?: (row: Row) => void;
  /**
   * Buttons beside the record count; a function receives a loader of every row matching the
   * search, in the table's order (a paged table reads them only when asked).
   */
  actions?: ReactNode | ((matching: () => Promise<readonly Row[]>) => ReactNode);
  emptyTitle?: string;
  rowKey?: (row: Row, index: number) => string;
}

type RecordTableProps = TableProps &
  (
    | {
        /** Every row, searched, sorted and paged here: for short lists. */
        rows: readonly Row[];
        source?: undefined;
        refresh?: undefined;
      }
    | {
        /** Asked for the page on screen: for lists that grow with the business. */
        source: PageSource;
        /** Changes whenever the rows should be read again; the current page is read. */
        refresh?: unknown;
        rows?: undefined;
      }
  );

/** What the table shows, from its rows or from its page source. */
interface TableState {
  search: string;
  onSearch: (text: string) => void;
  sort: SortState;
  onSort: (column: string) => void;
  page: number;
  /** Moves by `delta` pages within the pages there are. */
  turn: (delta: number) => void;
  /** The page's rows. */
  rows: readonly Row[];
  /** Rows matching the search in all; null until a paged table's first page arrives. */
  total: number | null;
  matching: () => Promise<readonly Row[]>;
  loading: boolean;
  error: string;
  onRetry?: () => void;
}

const isMissing = (value: unknown) => value === undefined || value === null || value === '';

const plainValue = (value: unknown) =>
  typeof value === 'object' && value !== null
    ? JSON.stringify(value)
    : typeof value === 'boolean'
      ? String(value)
      : value;

export function RecordTable(props: RecordTableProps) {
  const { rows, source, refresh, ...table } = props;
  return source ? (
    <SourceTable {...table} source={source} refresh={refresh} />
  ) : (
    <RowsTable {...table} rows={rows} />
  );
}

function RowsTable({ rows, ...table }: TableProps & { rows: readonly Row[] }) {
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<SortState>(null);
  const [page, setPage] = useState(1);

  // Typing stays responsive on long lists: the filter follows the text a moment later.
  const query = useDeferredValue(search);
  const matching = useMemo(() => sortRows(filterRows(rows, query), sort), [rows, query, sort]);
  const count = matching.length;
  const current = clampPage(page, count);
  const turn = useCallback(
    (delta: number) => setPage((p) => clampPage(clampPage(p, count) + delta, count)),
    [count],
  );

  return (
    <TableView
      {...table}
      search={search}
      onSearch={(text) => {
        setSearch(text);
        setPage(1);
      }}
      sort={sort}
      onSort={(column) => setSort((s) => nextSort(s, column))}
      page={current}
      turn={turn}
      rows={pageRows(matching, current)}
      total={count}
      matching={() => Promise.resolve(matching)}
      loading={false}
      error=""
    />
  );
}

function SourceTable({
  source,
  refresh,
  ...table
}: TableProps & { source: PageSource; refresh: unknown }) {
  const [paged] = useState(() => createPagedTable(source));
  const state = useSyncExternalStore(paged.subscribe, paged.state);
  const [search, setSearch] = useState('');

  useEffect(() => {
    paged.load(source);
  }, [paged, source, refresh]);
  useEffect(() => () => paged.cancel(), [paged]);

  return (
    <TableView
      {...table}
      search={search}
      onSearch={(text) => {
        setSearch(text);
        paged.search(text);
      }}
      sort={state.sort}
      onSort={(column) => paged.sort(nextSort(state.sort, column))}
      page={state.page}
      turn={paged.turn}
      rows={state.rows}
      total={state.loaded ? state.total : null}
      matching={paged.matching}
      loading={state.loading}
      error={state.error}
      onRetry={() => paged.load()}
    />
  );
}

function TableView({
  columns,
  onOpen,
  actions,
  emptyTitle,
  rowKey,
  search,
  onSearch,
  sort,
  onSort,
  page,
  turn,
  rows,
  total,
  matching,
  loading,
  error,
  onRetry,
}: TableProps & TableState) {
  const { t, language } = useI18n();
  const pages = pageCount(total ?? 0);
  const element = useRef<HTMLElement>(null);

  usePageKeys(turn, element);

  const onRowKey = (event: React.KeyboardEvent<HTMLTableRowElement>, row: Row) => {
    if (!onOpen) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onOpen(row);
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const sibling =
        event.key === 'ArrowDown'
          ? event.currentTarget.nextElementSibling
          : event.currentTarget.previousElementSibling;
      (sibling as HTMLElement | null)?.focus();
    }
  };

  const table = (
    <div className="table-scroll">
      <table>
        <thead>
          <tr>
            {columns.map((column) => {
              const sorted = sort?.column === column.key;
              return (
                <th
                  key={column.key}
                  className={column.align === 'end' ? 'align-end' : undefined}
                  aria-sort={sorted ? (sort.descending ? 'descending' : 'ascending') : 'none'}
                >
                  {column.sortable === false ? (
                    <span className="th-label">{column.label}</span>
                  ) : (
                    <button type="button" onClick={() => onSort(column.key)}>
                      {column.label}
                      {sorted &&
                        (sort.descending ? <ArrowDown size={13} /> : <ArrowUp size={13} />)}
                    </button>
                  )}
                </th>
              );
            })}
          </tr>
        </thead>
        <tbody>
          {rows.map((row, index) => (
            <tr
              key={rowKey ? rowKey(row, index) : String(row.id ?? index)}
              tabIndex={onOpen ? 0 : undefined}
              className={onOpen ? 'openable' : undefined}
              onClick={onOpen ? () => onOpen(row) : undefined}
              onKeyDown={(event) => onRowKey(event, row)}
            >
              {columns.map((column) => {
                const content = column.render ? column.render(row) : plainValue(row[column.key]);
                return (
                  <td key={column.key} className={column.align === 'end' ? 'align-end' : undefined}>
                    {isMissing(content) ? <span className="muted">—</span> : (content as ReactNode)}
                  </td>
                );
              })}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );

  return (
    <section ref={element} className="record-table card" aria-busy={loading}>
      <div className="table-toolbar">
        <SearchBox value={search} label={t('Search records…')} onChange={onSearch} />
        <div className="table-actions">
          {total !== null && (
            <span className="record-count" data-testid="record-count">
              {countText(total, 'records', language)}
            </span>
          )}
          {typeof actions === 'function' ? actions(matching) : actions}
        </div>
      </div>
      {error && (
        <Alert
          action={
            onRetry && (
              <button type="button" className="button" onClick={onRetry}>
                <RotateCw size={15} aria-hidden /> {t('Retry')}
              </button>
            )
          }
        >
          {error}
        </Alert>
      )}
      {total === null ? (
        !error && (
          <div className="loading-card">
            <Spinner label={t('Loading local records…')} />
          </div>
        )
      ) : total === 0 ? (
        <div className="empty-state">
          <span className="empty-icon">
            <Inbox size={26} aria-hidden />
          </span>
          <h3>{emptyTitle ?? t('No records yet')}</h3>
          <p>{t('Add your first record to get started. Your data stays on this computer.')}</p>
        </div>
      ) : (
        table
      )}
      <footer className="table-footer">
        <span data-testid="page-indicator">
          {t('Page')} {page} {t('of')} {pages}
        </span>
        {loading && <Spinner />}
        <Pager page={page} pages={pages} turn={turn} />
      </footer>
    </section>
  );
}
