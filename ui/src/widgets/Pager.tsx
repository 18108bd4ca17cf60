// Paging and searching a table: previous / next buttons with Alt+← and Alt+→, and the search box
// Ctrl+F focuses. The record table and the planner share them.

import { ChevronLeft, ChevronRight, Search } from 'lucide-react';
import { useEffect, useRef, type RefObject } from 'react';
import { useI18n } from '../lib/useI18n';
import { MODAL, frontDialog } from './Modal';

interface PagerProps {
  page: number;
  pages: number;
  turn: (step: number) => void;
}

export function Pager({ page, pages, turn }: PagerProps) {
  const { t } = useI18n();
  return (
    <div className="pager">
      <button
        type="button"
        className="icon-button"
        disabled={page <= 1}
        onClick={() => turn(-1)}
        aria-label={t('Previous page')}
        title={`${t('Previous page')} (Alt+←)`}
      >
        <ChevronLeft size={16} />
      </button>
      <button
        type="button"
        className="icon-button"
        disabled={page >= pages}
        onClick={() => turn(1)}
        aria-label={t('Next page')}
        title={`${t('Next page')} (Alt+→)`}
      >
        <ChevronRight size={16} />
      </button>
    </div>
  );
}

interface PagedView {
  /** The table's element; without one the view belongs to the page, after any that has one. */
  element: () => HTMLElement | null;
  turn: (step: number) => void;
}

const views = new Set<PagedView>();

/**
 * The one view the keys page: among those in the front layer (the topmost dialog, else the page),
 * the one holding the focus, else the first on screen.
 */
function pagedViewInFront(): PagedView | undefined {
  const front = frontDialog();
  const inFront = [...views].filter((view) => (view.element()?.closest(MODAL) ?? null) === front);
  const focus = document.activeElement;
  const focused = inFront.find((view) => view.element()?.contains(focus));
  if (focused) return focused;
  return inFront.sort((a, b) => {
    const first = a.element();
    const second = b.element();
    if (!first || !second) return first ? -1 : second ? 1 : 0;
    return first.compareDocumentPosition(second) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1;
  })[0];
}

/**
 * Alt+Left and Alt+Right page through the table in front of the user: inside the topmost dialog
 * when one is open, else on the page; with several, the one holding the focus or else the first.
 * `scope` is the table's element.
 */
export function usePageKeys(turn: (step: number) => void, scope?: RefObject<HTMLElement | null>) {
  const latest = useRef(turn);
  useEffect(() => {
    latest.current = turn;
  });
  useEffect(() => {
    const view: PagedView = {
      element: () => scope?.current ?? null,
      turn: (step) => latest.current(step),
    };
    views.add(view);
    const onKey = (event: KeyboardEvent) => {
      if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
      if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
      if (pagedViewInFront() !== view) return;
      event.preventDefault();
      view.turn(event.key === 'ArrowLeft' ? -1 : 1);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      views.delete(view);
      window.removeEventListener('keydown', onKey);
    };
  }, [scope]);
}

interface SearchBoxProps {
  value: string;
  /** The box's placeholder and accessible name, already translated. */
  label: string;
  onChange: (text: string) => void;
}

/** A table's search box; Ctrl+F finds it by `data-search-box`. */
export function SearchBox({ value, label, onChange }: SearchBoxProps) {
  return (
    <label className="search-box">
      <Search size={16} aria-hidden />
      <input
        type="search"
        value={value}
        placeholder={`${label} (Ctrl+F)`}
        aria-label={label}
        data-search-box
        onChange={(event) => onChange(event.target.value)}
      />
    </label>
  );
}
