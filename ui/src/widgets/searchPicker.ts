// A field that picks one record out of a list too long to load: the backend searches and pages,
// the field shows a page of matches and grows it on request. What a key does and what the list
// says about itself are decided here, apart from the component.

/** Matches asked for at first and added by each request for more. */
export const PICKER_PAGE = 20;
/** The most rows one page of `list` may hold. */
export const PICKER_MAX = 500;

/** Where the list stands when a key arrives. */
export interface PickerPosition {
  open: boolean;
  /** The highlighted match, -1 for none. */
  highlight: number;
  /** Matches shown. */
  shown: number;
  /** Matches the backend counted. */
  total: number;
}

export type PickerKeyAction =
  | { type: 'open' }
  | { type: 'move'; to: number }
  | { type: 'more' }
  | { type: 'pick'; index: number }
  | { type: 'close' };

/** The backend counted matches beyond those shown, and a page may still grow to show them. */
export const hasMore = (shown: number, total: number) => shown < total && shown < PICKER_MAX;

/**
 * What a key does in the field, or null when it is the text box's own (typing, caret keys).
 * Down past the last match asks for more when there are more.
 */
export function pickerKey(key: string, at: PickerPosition): PickerKeyAction | null {
  switch (key) {
    case 'ArrowDown':
      if (!at.open) return { type: 'open' };
      if (at.highlight < at.shown - 1) return { type: 'move', to: at.highlight + 1 };
      return hasMore(at.shown, at.total) ? { type: 'more' } : null;
    case 'ArrowUp':
      if (!at.open) return { type: 'open' };
      return at.highlight > 0 ? { type: 'move', to: at.highlight - 1 } : null;
    case 'Enter':
      return at.open && at.highlight >= 0 && at.highlight < at.shown
        ? { type: 'pick', index: at.highlight }
        : null;
    case 'Escape':
      return at.open ? { type: 'close' } : null;
    default:
      return null;
  }
}

/** The page size that shows the next matches, never past the page limit. */
export const widerLimit = (limit: number) => Math.min(limit + PICKER_PAGE, PICKER_MAX);

/** The line under the matches: why there are none, or how many of how many are shown. */
export function pickerStatus(list: {
  searching: boolean;
  error: string;
  shown: number;
  total: number;
}): string {
  if (list.error) return list.error;
  if (list.shown === 0) return list.searching ? 'Searching…' : 'No matches';
  if (list.total <= list.shown) return '';
  const counted = `${list.shown} of ${list.total} shown`;
  return hasMore(list.shown, list.total) ? counted : `${counted} · keep typing to narrow`;
}
