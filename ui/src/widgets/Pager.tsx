// Paging and searching a table: previous / next buttons with Alt+← and Alt+→, and the search box
// Ctrl+F focuses. The record table and the planner share them.

import { ChevronLeft, ChevronRight, Search } from 'lucide-react';
import { useEffect } from 'react';
import { useI18n } from '../lib/useI18n';
import { isDialogOpen } from './Modal';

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

/** Alt+Left and Alt+Right page through the table in front of the user (none while a dialog is open). */
export function usePageKeys(turn: (step: number) => void) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey || isDialogOpen())
        return;
      if (event.key === 'ArrowLeft') turn(-1);
      else if (event.key === 'ArrowRight') turn(1);
      else return;
      event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [turn]);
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
