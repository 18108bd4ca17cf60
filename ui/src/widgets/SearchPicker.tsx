import { ChevronDown, Search } from 'lucide-react';
import { useEffect, useId, useRef, useState, useSyncExternalStore } from 'react';
import type { ListPage, Row } from '../gateway/actions';
import { createLatestCall } from '../lib/latestCall';
import '../styles/picker.css';
import { PICKER_PAGE, hasMore, pickerKey, pickerStatus, widerLimit } from './searchPicker';

/** How a record reads in the list: its main text and a quieter second one. */
export interface PickerChoice {
  id: string;
  label: string;
  detail?: string;
}

interface SearchPickerProps {
  label: string;
  placeholder?: string;
  /** The chosen record as the field shows it while nobody searches; "" for none. */
  chosen: string;
  /** One page of the records matching the text, at most `limit` of them. */
  search: (text: string, limit: number) => Promise<ListPage>;
  describe: (row: Row) => PickerChoice;
  onPick: (row: Row) => void;
  required?: boolean;
  /** Takes the focus when it appears, also in a dialog that opened before it. */
  autoFocus?: boolean;
}

interface Query {
  search: string;
  limit: number;
}

/** Typing pauses this long before the backend is asked. */
const SEARCH_DELAY_MS = 150;

/**
 * A combobox over a list the backend searches and pages: typing searches, the arrows move
 * through the matches (Down past the last one shows more), Enter or a click picks, Escape
 * closes the list. The field shows the chosen record whenever the list is closed.
 */
export function SearchPicker({
  label,
  placeholder,
  chosen,
  search,
  describe,
  onPick,
  required,
  autoFocus,
}: SearchPickerProps) {
  const inputId = useId();
  const labelId = useId();
  const listId = useId();
  const searchRef = useRef(search);
  useEffect(() => {
    searchRef.current = search;
  });
  const [matches] = useState(() =>
    createLatestCall(
      (query: Query) => searchRef.current(query.search, query.limit),
      SEARCH_DELAY_MS,
    ),
  );
  const found = useSyncExternalStore(matches.subscribe, matches.state);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  /** The text being searched for; null while the field shows the chosen record. */
  const [typed, setTyped] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  const [limit, setLimit] = useState(PICKER_PAGE);
  const [highlight, setHighlight] = useState(0);

  const text = (typed ?? '').trim();
  useEffect(() => {
    if (open) matches.ask({ search: text, limit });
  }, [matches, open, text, limit]);
  useEffect(() => () => matches.cancel(), [matches]);
  // A dialog focuses a marked field when it opens; this covers a field that appears later.
  useEffect(() => {
    if (autoFocus) input.current?.focus();
  }, [autoFocus]);

  // Rows answering an earlier text stay in view, dimmed, until the new ones arrive; only rows
  // of this text can be picked.
  const answered = found.answered === null ? null : (JSON.parse(found.answered) as Query);
  const fresh = answered?.search === text;
  const rows = found.value?.rows ?? [];
  const shown = fresh ? rows.length : 0;
  const total = fresh ? (found.value?.total ?? 0) : 0;
  const status = pickerStatus({ searching: found.pending, error: found.error, shown, total });

  useEffect(() => {
    list.current
      ?.querySelector<HTMLElement>('[aria-selected="true"]')
      ?.scrollIntoView({ block: 'nearest' });
  }, [highlight, open]);

  const close = () => {
    setOpen(false);
    setTyped(null);
    // Opening again asks afresh: records may have been added meanwhile.
    matches.cancel();
  };
  const pick = (index: number) => {
    onPick(rows[index]);
    close();
  };

  const onKeyDown = (event: React.KeyboardEvent<HTMLInputElement>) => {
    // Ctrl+Enter saves the form and the dialog's Alt keys pass by; Alt+Down opens as Down does.
    if (event.ctrlKey || event.metaKey) return;
    if (event.altKey && event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    // Enter here picks or does nothing: it never saves a half-made form.
    if (event.key === 'Enter') event.preventDefault();
    const action = pickerKey(event.key, { open, highlight, shown, total });
    if (!action) return;
    event.preventDefault();
    if (action.type === 'open') setOpen(true);
    else if (action.type === 'move') setHighlight(action.to);
    else if (action.type === 'more') setLimit(widerLimit);
    else if (action.type === 'pick') pick(action.index);
    else {
      // The list closes; the dialog around it stays.
      event.stopPropagation();
      close();
    }
  };

  const optionId = (index: number) => `${listId}-${index}`;
  return (
    <div className="field search-picker">
      <label id={labelId} htmlFor={inputId}>
        {label}
        {required && <span className="required-mark"> *</span>}
      </label>
      <div className="picker-anchor">
        <div className="picker-box">
          <Search size={15} aria-hidden />
          <input
            ref={input}
            id={inputId}
            data-autofocus={autoFocus || undefined}
            type="text"
            role="combobox"
            autoComplete="off"
            spellCheck={false}
            placeholder={placeholder}
            aria-autocomplete="list"
            aria-expanded={open}
            aria-controls={open ? listId : undefined}
            aria-activedescendant={open && highlight < shown ? optionId(highlight) : undefined}
            aria-required={required || undefined}
            value={typed ?? chosen}
            onChange={(event) => {
              setTyped(event.target.value);
              setOpen(true);
              setHighlight(0);
              setLimit(PICKER_PAGE);
            }}
            onFocus={(event) => event.currentTarget.select()}
            onClick={() => setOpen(true)}
            onBlur={close}
            onKeyDown={onKeyDown}
          />
          <ChevronDown size={15} aria-hidden />
        </div>
        {open && (
          // Pressing in the list keeps the focus in the field, so a click still finds it open.
          <div className="picker-popup" onMouseDown={(event) => event.preventDefault()}>
            <ul
              ref={list}
              id={listId}
              role="listbox"
              aria-labelledby={labelId}
              aria-busy={!fresh || found.pending}
              className={fresh ? undefined : 'stale'}
            >
              {rows.map((row, index) => {
                const choice = describe(row);
                return (
                  <li
                    key={choice.id}
                    id={optionId(index)}
                    role="option"
                    aria-selected={fresh && index === highlight}
                    onMouseMove={() => setHighlight(index)}
                    onClick={() => fresh && pick(index)}
                  >
                    <span className="picker-label">{choice.label}</span>
                    {choice.detail && <span className="picker-detail">{choice.detail}</span>}
                  </li>
                );
              })}
            </ul>
            {(status || hasMore(shown, total)) && (
              <div className="picker-status">
                <span role="status">{status}</span>
                {hasMore(shown, total) && (
                  <button
                    type="button"
                    className="link-button"
                    tabIndex={-1}
                    onClick={() => setLimit(widerLimit)}
                  >
                    Show more
                  </button>
                )}
              </div>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
