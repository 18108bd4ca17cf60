// The availability planner's grid, computed once per answer: the business days of the window,
// each product's and asset's units out and free per day, and the bookings as bars in lanes.
//
// A day's "out" follows the stock check for that day as a window: the peak of units held at any
// one instant of it, releases before allocations at the same instant (so touching bookings never
// add up), and a rental still out after its end holding every later day whole. "Free" is what the
// units owned leave after maintenance and "out", never below 0. An asset is out on a day when one
// of its lines holds the day or its status is anything but "available".

import type {
  PlannerAllocation,
  PlannerAsset,
  PlannerMaintenance,
  PlannerPage,
  PlannerProduct,
} from '../../gateway/actions';
import { addDays, businessDate, formatDateTime, parseLocalDateTime } from '../../lib/datetime';
import type { ReservationPrefill } from '../rentals/NewReservationDialog';

export type WindowLength = 'week' | 'two-weeks' | 'month';

/** One column: a business date and the instants (seconds) it runs over, [start, end). */
export interface PlannerDay {
  date: string;
  start: number;
  end: number;
}

/** Units out and free on one day; for an asset row 1 and 0 or 0 and 1. */
export interface PlannerCell {
  out: number;
  free: number;
}

export interface PlannerBar {
  key: string;
  kind: 'booking' | 'maintenance';
  /** The booking a booking bar opens; "" on a maintenance bar. */
  bookingId: string;
  reference: string;
  customer: string;
  /** Units of the line or of the maintenance record. */
  quantity: number;
  /** What colours the bar: the booking's status, "overdue" or "maintenance". */
  status: string;
  /** The first and last day columns the bar covers, clipped to the window. */
  first: number;
  last: number;
  /** The bar's line within its row; bars sharing a day never share a lane. */
  lane: number;
}

export interface PlannerRow {
  /** The product id, or the product and asset ids for an asset row. */
  key: string;
  productId: string;
  assetId: string | null;
  cells: PlannerCell[];
  bars: PlannerBar[];
  /** Lanes the bars need. */
  lanes: number;
  /** Rentals of this row still out after their end. */
  overdue: number;
}

export interface PlannerProductRow extends PlannerRow {
  product: PlannerProduct;
  /** One row per asset of a serialized product. */
  assets: Array<PlannerRow & { asset: PlannerAsset }>;
}

export interface PlannerModel {
  days: PlannerDay[];
  /** Today's column, or -1 when the window does not hold today. */
  today: number;
  products: PlannerProductRow[];
  /** Products matching the search in all, on every page. */
  total: number;
}

const DAY_MS = 86_400_000;

const utcNoon = (date: string) => Date.parse(`${date}T12:00:00Z`);

/** Weeks start on Monday, months on the first; a window holds the anchor date. */
export function windowDates(
  anchor: string,
  length: WindowLength,
): { first: string; count: number } {
  if (length === 'month') {
    const first = `${anchor.slice(0, 8)}01`;
    return { first, count: Math.round((utcNoon(shiftMonth(first, 1)) - utcNoon(first)) / DAY_MS) };
  }
  const sinceMonday = (new Date(utcNoon(anchor)).getUTCDay() + 6) % 7;
  return { first: addDays(anchor, -sinceMonday), count: length === 'week' ? 7 : 14 };
}

function shiftMonth(date: string, months: number): string {
  const moved = new Date(utcNoon(`${date.slice(0, 8)}01`));
  moved.setUTCMonth(moved.getUTCMonth() + months);
  return moved.toISOString().slice(0, 10);
}

/** An anchor in the window before (-1) or after (1) the one holding `anchor`. */
export function shiftAnchor(anchor: string, length: WindowLength, step: -1 | 1): string {
  if (length === 'month') return shiftMonth(anchor, step);
  return addDays(anchor, step * (length === 'week' ? 7 : 14));
}

/**
 * The first instant (seconds) of a business date: its midnight, or where a clock change skips or
 * repeats midnight, the first instant the zone shows as that date.
 */
export function startOfDay(date: string, zone: string): number {
  try {
    return parseLocalDateTime(date, zone);
  } catch {
    // Zone offsets lie within −12 and +14 hours, so the start is within these bounds.
    const midnightUtc = utcNoon(date) / 1000 - 12 * 3600;
    let before = midnightUtc - 15 * 3600;
    let from = midnightUtc + 13 * 3600;
    while (from - before > 1) {
      const middle = Math.floor((before + from) / 2);
      if (businessDate(middle, zone) >= date) from = middle;
      else before = middle;
    }
    return from;
  }
}

/** `count` business days from `first` in `zone`. */
export function planDays(first: string, count: number, zone: string): PlannerDay[] {
  const starts = Array.from({ length: count + 1 }, (_, i) => startOfDay(addDays(first, i), zone));
  return Array.from({ length: count }, (_, i) => ({
    date: addDays(first, i),
    start: starts[i],
    end: starts[i + 1],
  }));
}

/** The column holding `instant`: -1 before the window, `days.length` from its end on. */
export function dayIndex(days: readonly PlannerDay[], instant: number): number {
  if (days.length === 0 || instant < days[0].start) return -1;
  let low = 0;
  let high = days.length; // days[high - 1].start <= instant is kept true for low
  while (high - low > 1) {
    const middle = (low + high) >> 1;
    if (days[middle].start <= instant) low = middle;
    else high = middle;
  }
  return instant < days[low].end ? low : days.length;
}

/** Checked out or partly returned, and due back before `now`. */
export const isOverdue = (line: PlannerAllocation, now: number) => line.out && line.end_at < now;

const clampDay = (index: number, count: number) => Math.min(Math.max(index, 0), count - 1);

/** The columns on which the line holds stock, or null when it holds none in the window. */
function heldColumns(line: PlannerAllocation, days: readonly PlannerDay[]) {
  if (line.held <= 0 || days.length === 0) return null;
  const windowStart = days[0].start;
  const windowEnd = days[days.length - 1].end;
  const out = line.out;
  if (line.start_at >= windowEnd || (line.end_at <= windowStart && !out)) return null;
  const first = clampDay(dayIndex(days, line.start_at), days.length);
  const last = out ? days.length - 1 : clampDay(dayIndex(days, line.end_at - 1), days.length);
  return { first, last };
}

/** The peak of units `lines` hold at one instant of `day`. */
function peakHeld(lines: readonly PlannerAllocation[], day: PlannerDay): number {
  const events: Array<[number, number]> = [];
  for (const line of lines) {
    if (line.out && line.end_at <= day.start) {
      events.push([day.start, line.held], [day.end, -line.held]);
    } else {
      events.push(
        [Math.max(line.start_at, day.start), line.held],
        [Math.min(line.end_at, day.end), -line.held],
      );
    }
  }
  // Releases sort before allocations at the same instant.
  events.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  let held = 0;
  let peak = 0;
  for (const [, change] of events) {
    held += change;
    peak = Math.max(peak, held);
  }
  return peak;
}

/** For each column, the lines that hold stock on it. */
function linesByDay(lines: readonly PlannerAllocation[], days: readonly PlannerDay[]) {
  const byDay: PlannerAllocation[][] = days.map(() => []);
  for (const line of lines) {
    const columns = heldColumns(line, days);
    if (!columns) continue;
    for (let i = columns.first; i <= columns.last; i += 1) byDay[i].push(line);
  }
  return byDay;
}

function bookingBar(line: PlannerAllocation, days: readonly PlannerDay[], now: number) {
  const count = days.length;
  const overdue = isOverdue(line, now);
  if (line.start_at >= days[count - 1].end || (line.end_at <= days[0].start && !overdue)) {
    return null;
  }
  // A rental still out past its end is drawn up to today.
  const end = overdue ? Math.max(line.end_at - 1, now) : line.end_at - 1;
  const bar: PlannerBar = {
    key: line.item_id,
    kind: 'booking',
    bookingId: line.booking_id,
    reference: line.reference,
    customer: line.customer,
    quantity: line.quantity,
    status: overdue ? 'overdue' : line.status,
    first: clampDay(dayIndex(days, line.start_at), count),
    last: clampDay(dayIndex(days, end), count),
    lane: 0,
  };
  return bar;
}

function maintenanceBar(record: PlannerMaintenance, days: readonly PlannerDay[]) {
  const count = days.length;
  if (record.opened_at >= days[count - 1].end) return null;
  const bar: PlannerBar = {
    key: record.id,
    kind: 'maintenance',
    bookingId: '',
    reference: '',
    customer: '',
    quantity: record.quantity,
    status: 'maintenance',
    first: clampDay(dayIndex(days, record.opened_at), count),
    last: count - 1,
    lane: 0,
  };
  return bar;
}

/** Puts each bar in the lowest lane free over its columns; answers the lanes used. */
function stackBars(bars: PlannerBar[]): number {
  const laneEnds: number[] = [];
  const ordered = [...bars].sort((a, b) => a.first - b.first || a.last - b.last);
  for (const bar of ordered) {
    let lane = laneEnds.findIndex((end) => end < bar.first);
    if (lane < 0) lane = laneEnds.length;
    laneEnds[lane] = bar.last;
    bar.lane = lane;
  }
  return laneEnds.length;
}

function rowOf(
  key: string,
  productId: string,
  assetId: string | null,
  cells: PlannerCell[],
  lines: readonly PlannerAllocation[],
  maintenance: readonly PlannerMaintenance[],
  days: readonly PlannerDay[],
  now: number,
): PlannerRow {
  const bars = [
    ...lines.map((line) => bookingBar(line, days, now)),
    ...maintenance.map((record) => maintenanceBar(record, days)),
  ].filter((bar): bar is PlannerBar => bar !== null);
  const lanes = stackBars(bars);
  const overdue = lines.filter((line) => isOverdue(line, now)).length;
  return { key, productId, assetId, cells, bars, lanes, overdue };
}

function groupBy<T>(items: readonly T[], key: (item: T) => string | null): Map<string, T[]> {
  const groups = new Map<string, T[]>();
  for (const item of items) {
    const name = key(item);
    if (name === null) continue;
    const group = groups.get(name);
    if (group) group.push(item);
    else groups.set(name, [item]);
  }
  return groups;
}

/** The grid for one planner answer over `days`, with `now` (seconds) marking overdue rentals. */
export function buildPlanner(
  page: PlannerPage,
  days: readonly PlannerDay[],
  now: number,
): PlannerModel {
  const linesOf = groupBy(page.allocations, (line) => line.product_id);
  const assetLinesOf = groupBy(page.allocations, (line) => line.asset_id);
  const maintenanceOf = groupBy(page.maintenance, (record) => record.product_id);
  const assetMaintenanceOf = groupBy(page.maintenance, (record) => record.asset_id);

  const products = page.products.map((product): PlannerProductRow => {
    const lines = linesOf.get(product.id) ?? [];
    const byDay = linesByDay(lines, days);
    const cells = days.map((day, i) => {
      const out = peakHeld(byDay[i], day);
      return { out, free: Math.max(0, product.quantity - product.maintenance - out) };
    });
    const assets = product.assets.map((asset) => {
      const own = (assetLinesOf.get(asset.id) ?? []).filter((l) => l.product_id === product.id);
      const holding = linesByDay(own, days);
      const assetCells = days.map((_, i) =>
        asset.status !== 'available' || holding[i].length > 0
          ? { out: 1, free: 0 }
          : { out: 0, free: 1 },
      );
      const row = rowOf(
        `${product.id}/${asset.id}`,
        product.id,
        asset.id,
        assetCells,
        own,
        assetMaintenanceOf.get(asset.id) ?? [],
        days,
        now,
      );
      return { ...row, asset };
    });
    const row = rowOf(
      product.id,
      product.id,
      null,
      cells,
      lines,
      maintenanceOf.get(product.id) ?? [],
      days,
      now,
    );
    return { ...row, product, assets };
  });

  const today = dayIndex(days, now);
  return {
    days: [...days],
    today: today >= 0 && today < days.length ? today : -1,
    products,
    total: page.total,
  };
}

/** The rows on screen, top to bottom: each product, then its assets when it is expanded. */
export function visibleRows(model: PlannerModel, expanded: ReadonlySet<string>): PlannerRow[] {
  return model.products.flatMap((product) =>
    expanded.has(product.key) ? [product, ...product.assets] : [product],
  );
}

/** Selected days of one row: `anchor` where it began, `focus` the focused day. */
export interface PlannerSelection {
  rowKey: string;
  anchor: number;
  focus: number;
}

export const selectedSpan = (selection: PlannerSelection) => ({
  first: Math.min(selection.anchor, selection.focus),
  last: Math.max(selection.anchor, selection.focus),
});

export type Arrow = 'ArrowLeft' | 'ArrowRight' | 'ArrowUp' | 'ArrowDown';

/**
 * The selection after an arrow key: left and right move the focused day (reversed right to left),
 * extending the selection along the row when `extend`; up and down move to the neighbouring row
 * and select that one day.
 */
export function moveSelection(
  selection: PlannerSelection,
  arrow: Arrow,
  extend: boolean,
  rowKeys: readonly string[],
  dayCount: number,
  direction: 'ltr' | 'rtl',
): PlannerSelection {
  if (arrow === 'ArrowUp' || arrow === 'ArrowDown') {
    const index = rowKeys.indexOf(selection.rowKey);
    const next = Math.min(
      Math.max(index + (arrow === 'ArrowDown' ? 1 : -1), 0),
      rowKeys.length - 1,
    );
    return {
      rowKey: rowKeys[next] ?? selection.rowKey,
      anchor: selection.focus,
      focus: selection.focus,
    };
  }
  const forward = (arrow === 'ArrowRight') === (direction === 'ltr');
  const focus = clampDay(selection.focus + (forward ? 1 : -1), dayCount);
  return { rowKey: selection.rowKey, anchor: extend ? selection.anchor : focus, focus };
}

/** A date-time field's text ("YYYY-MM-DDTHH:MM") for an instant in `zone`. */
const fieldText = (seconds: number, zone: string) =>
  formatDateTime(seconds, { timezone: zone, date_format: 'YYYY-MM-DD' }).replace(' ', 'T');

/**
 * What New reservation starts with for the selected days of `row`: its product (and asset), from
 * the start of the first day to the end of the last, in the business zone.
 */
export function reservationPrefill(
  row: PlannerRow,
  days: readonly PlannerDay[],
  selection: PlannerSelection,
  zone: string,
): ReservationPrefill {
  const { first, last } = selectedSpan(selection);
  return {
    product_id: row.productId,
    asset_id: row.assetId ?? '',
    start_at: fieldText(days[first].start, zone),
    end_at: fieldText(days[last].end, zone),
  };
}
