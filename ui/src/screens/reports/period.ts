// Report and overview periods: calendar dates in the business zone turned into the half-open
// instant range the backend reads, from the midnight starting the first date to the midnight
// ending the last.

import { endOfDate, parseLocalDateTime, todayInZone } from '../../lib/datetime';

export interface DateRange {
  from: string;
  through: string;
}

/** `from` and `to` in seconds; a From date after Through is passed on as is for the backend. */
export function periodBounds(range: DateRange, zone: string): { from: number; to: number } {
  return { from: parseLocalDateTime(range.from, zone), to: endOfDate(range.through, zone) };
}

const DAY_MS = 86_400_000;

/** Reports start on the business date 30 days ago and run through today. */
export function defaultReportRange(zone: string, nowMs: number = Date.now()): DateRange {
  return { from: todayInZone(zone, nowMs - 30 * DAY_MS), through: todayInZone(zone, nowMs) };
}

/** The overview's revenue period: the first of the current month through today. */
export function defaultRevenueRange(zone: string, nowMs: number = Date.now()): DateRange {
  const today = todayInZone(zone, nowMs);
  return { from: `${today.slice(0, 8)}01`, through: today };
}
