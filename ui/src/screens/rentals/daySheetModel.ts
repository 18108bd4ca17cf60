// The desk's day sheet apart from rendering: which buckets show, what a row offers, how its items
// and lateness read, and which key does what on a focused row.

import type { DaySheetItem, DaySheetRow } from '../../gateway/actions';

export type DaySheetBucket = 'pickups' | 'returns' | 'overdue';

export const DAY_SHEET_BUCKETS: readonly DaySheetBucket[] = ['pickups', 'returns', 'overdue'];

/** The buckets on screen: one when the sheet was opened for it, else all three in desk order. */
export const shownBuckets = (only: DaySheetBucket | null): readonly DaySheetBucket[] =>
  only ? [only] : DAY_SHEET_BUCKETS;

/** The moment a row is due at the desk: collection for pick-ups, return for the others. */
export const dueAt = (bucket: DaySheetBucket, row: DaySheetRow) =>
  bucket === 'pickups' ? row.start_at : row.end_at;

/** The one-key operation a row offers, as Rental details names it; null when none fits. */
export function rowOperation(
  bucket: DaySheetBucket,
  status: string,
): 'checked_out' | 'return' | null {
  // Only a prepared booking can be handed over; an earlier one opens for its next step instead.
  if (bucket === 'pickups') return status === 'ready' ? 'checked_out' : null;
  return status === 'checked_out' || status === 'partial' ? 'return' : null;
}

/**
 * The items as one line: units, name and asset tag. Pick-ups count what leaves; returns and
 * overdue rentals count only the units still out, and lines fully back are left out.
 */
export function itemsLine(bucket: DaySheetBucket, items: readonly DaySheetItem[]): string {
  const parts: string[] = [];
  for (const item of items) {
    const units = bucket === 'pickups' ? item.quantity : item.quantity - item.returned;
    if (units <= 0) continue;
    const tag = item.tag ? ` ${item.tag}` : '';
    parts.push(`${units > 1 ? `${units} × ` : ''}${item.name}${tag}`);
  }
  return parts.join(' · ');
}

/** How long past due a rental is, in the largest whole unit: "3 days late", "1 hour late". */
export function lateness(endAt: number, nowSeconds: number): string {
  const late = nowSeconds - endAt;
  if (late < 60) return '';
  const [count, unit] =
    late >= 86_400
      ? [Math.floor(late / 86_400), 'day']
      : late >= 3_600
        ? [Math.floor(late / 3_600), 'hour']
        : [Math.floor(late / 60), 'minute'];
  return `${count} ${unit}${count === 1 ? '' : 's'} late`;
}

export type RowCommand = 'open' | 'hand-over' | 'take-back' | 'next' | 'previous';

/** What a key pressed on a focused row asks for; modified keys are left to the shell. */
export function rowCommand(key: string, modified: boolean): RowCommand | null {
  if (modified) return null;
  switch (key) {
    case 'Enter':
      return 'open';
    case 'h':
    case 'H':
      return 'hand-over';
    case 't':
    case 'T':
      return 'take-back';
    case 'ArrowDown':
      return 'next';
    case 'ArrowUp':
      return 'previous';
    default:
      return null;
  }
}
