import { useDeferredValue, useEffect, useMemo, useState, type ReactNode } from 'react';
import { ArrowDown, ArrowUp, ChevronLeft, ChevronRight, Inbox, Search } from 'lucide-react';
import { useI18n } from '../lib/useI18n';
import { isDialogOpen } from './Modal';
import {
  clampPage,
  filterRows,
  nextSort,
  pageCount,
  pageRows,
  sortRows,
  type Row,
  type SortState,
} from './tableModel';

export interface Column {
  key: string;
  label: string;
  /** The cell's content; by default the raw value as text. */
  render?: (row: Row) => ReactNode;
  align?: 'start' | 'end';
}

interface RecordTableProps {
  rows: readonly Row[];
  columns: readonly Column[];
  /** Opening a record: rows become focusable (Enter or Space opens, Up and Down move). */
  onOpen?: (row: Row) => void;
  /** Buttons beside the record count; a function receives the rows matching the search. */
  actions?: ReactNode | ((matching: readonly Row[]) => ReactNode);
  emptyTitle?: string;
  rowKey?: (row: Row, index: number) => string;
}

const isMissing = (value: unknown) => value === undefined || value === null || value === '';

const plainValue = (value: unknown) =>
  typeof value === 'object' && value !== null
    ? JSON.stringify(value)
    : typeof value === 'boolean'
      ? String(value)
      : value;

export function RecordTable({
  rows,
  columns,
  onOpen,
  actions,
  emptyTitle,
  rowKey,
}: RecordTableProps) {
  const { t } = useI18n();
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<SortState>(null);
  const [page, setPage] = useState(1);

  // Typing stays responsive on long lists: the filter follows the text a moment later.
  const query = useDeferredValue(search);
  const matching = useMemo(() => sortRows(filterRows(rows, query), sort), [rows, query, sort]);
  const pages = pageCount(matching.length);
  const current = clampPage(page, matching.length);
  const visible = pageRows(matching, current);

  // Alt+Left and Alt+Right page through the table in front of the user.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey || isDialogOpen())
        return;
      if (event.key === 'ArrowLeft') setPage((p) => Math.max(1, clampPage(p, matching.length) - 1));
      else if (event.key === 'ArrowRight')
        setPage((p) => clampPage(clampPage(p, matching.length) + 1, matching.length));
      else return;
      event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [matching.length]);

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

  return (
    <section className="record-table card">
      <div className="table-toolbar">
        <label className="search-box">
          <Search size={16} aria-hidden />
          <input
            type="search"
            value={search}
            placeholder={`${t('Search records…')} (Ctrl+F)`}
            aria-label={t('Search records…')}
            data-search-box
            onChange={(event) => {
              setSearch(event.target.value);
              setPage(1);
            }}
          />
        </label>
        <div className="table-actions">
          <span className="record-count" data-testid="record-count">
            {matching.length} {t('records')}
          </span>
          {typeof actions === 'function' ? actions(matching) : actions}
        </div>
      </div>
      {matching.length === 0 ? (
        <div className="empty-state">
          <span className="empty-icon">
            <Inbox size={26} aria-hidden />
          </span>
          <h3>{emptyTitle ?? t('No records yet')}</h3>
          <p>{t('Add your first record to get started. Your data stays on this computer.')}</p>
        </div>
      ) : (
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
                      <button type="button" onClick={() => setSort((s) => nextSort(s, column.key))}>
                        {column.label}
                        {sorted &&
                          (sort.descending ? <ArrowDown size={13} /> : <ArrowUp size={13} />)}
                      </button>
                    </th>
                  );
                })}
              </tr>
            </thead>
            <tbody>
              {visible.map((row, index) => (
                <tr
                  key={rowKey ? rowKey(row, index) : String(row.id ?? index)}
                  tabIndex={onOpen ? 0 : undefined}
                  className={onOpen ? 'openable' : undefined}
                  onClick={onOpen ? () => onOpen(row) : undefined}
                  onKeyDown={(event) => onRowKey(event, row)}
                >
                  {columns.map((column) => {
                    const content = column.render
                      ? column.render(row)
                      : plainValue(row[column.key]);
                    return (
                      <td
                        key={column.key}
                        className={column.align === 'end' ? 'align-end' : undefined}
                      >
                        {isMissing(content) ? (
                          <span className="muted">—</span>
                        ) : (
                          (content as ReactNode)
                        )}
                      </td>
                    );
                  })}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      <footer className="table-footer">
        <span data-testid="page-indicator">
          {t('Page')} {current} {t('of')} {pages}
        </span>
        <div className="pager">
          <button
            type="button"
            className="icon-button"
            disabled={current <= 1}
            onClick={() => setPage(current - 1)}
            aria-label={t('Previous page')}
            title={`${t('Previous page')} (Alt+←)`}
          >
            <ChevronLeft size={16} />
          </button>
          <button
            type="button"
            className="icon-button"
            disabled={current >= pages}
            onClick={() => setPage(current + 1)}
            aria-label={t('Next page')}
            title={`${t('Next page')} (Alt+→)`}
          >
            <ChevronRight size={16} />
          </button>
        </div>
      </footer>
    </section>
  );
}
