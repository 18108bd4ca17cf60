import { describe, expect, it } from 'vitest';
import type {
  PlannerAllocation,
  PlannerMaintenance,
  PlannerPage,
  PlannerProduct,
} from '../../gateway/actions';
import {
  buildPlanner,
  dayIndex,
  moveSelection,
  planDays,
  reservationPrefill,
  shiftAnchor,
  startOfDay,
  visibleRows,
  windowDates,
  type PlannerBar,
  type PlannerSelection,
} from './plannerModel';

const at = (iso: string) => Date.parse(iso) / 1000;

// Monday 2 March to Sunday 8 March 2026 in UTC; "now" is midday on Wednesday the 4th.
const DAYS = planDays('2026-03-02', 7, 'UTC');
const NOW = at('2026-03-04T12:00:00Z');

let item = 0;
function line(
  product_id: string,
  status: PlannerAllocation['status'],
  held: number,
  start: string,
  end: string,
  asset_id: string | null = null,
): PlannerAllocation {
  item += 1;
  return {
    asset_id,
    booking_id: `b-${item}`,
    customer: 'Nimal Perera',
    end_at: at(end),
    held,
    item_id: `i-${item}`,
    // As the backend answers it for these statuses.
    out: status === 'checked_out' || status === 'partial',
    product_id,
    quantity: Math.max(held, 1),
    reference: `RNT-${item}`,
    start_at: at(start),
    status,
  };
}

const projector: PlannerProduct = {
  assets: [],
  available: 0,
  category: 'AV',
  id: 'projector',
  maintenance: 2,
  name: 'Projector',
  quantity: 5,
  sku: 'PRJ',
  tracking: 'quantity',
};

const camera: PlannerProduct = {
  assets: [
    { id: 'cam-1', status: 'available', tag: 'CAM-001' },
    { id: 'cam-2', status: 'maintenance', tag: 'CAM-002' },
    { id: 'cam-3', status: 'available', tag: 'CAM-003' },
  ],
  available: 0,
  category: 'Cameras',
  id: 'camera',
  maintenance: 1,
  name: 'Camera',
  quantity: 3,
  sku: 'CAM',
  tracking: 'serialized',
};

const ALLOCATIONS: PlannerAllocation[] = [
  // Due back before the window and still out: holds every day, drawn up to today.
  line('projector', 'checked_out', 1, '2026-02-20T09:00:00Z', '2026-02-27T09:00:00Z'),
  // Starts before the window.
  line('projector', 'confirmed', 1, '2026-02-28T09:00:00Z', '2026-03-02T10:00:00Z'),
  // Two bookings touching at 09:00 on the 3rd never add up.
  line('projector', 'confirmed', 2, '2026-03-02T09:00:00Z', '2026-03-03T09:00:00Z'),
  line('projector', 'ready', 2, '2026-03-03T09:00:00Z', '2026-03-04T09:00:00Z'),
  // Overlaps the second of them.
  line('projector', 'confirmed', 1, '2026-03-03T12:00:00Z', '2026-03-05T12:00:00Z'),
  // A draft holds nothing but is drawn.
  line('projector', 'draft', 0, '2026-03-06T00:00:00Z', '2026-03-08T00:00:00Z'),
  // Runs past the window.
  line('projector', 'confirmed', 1, '2026-03-07T10:00:00Z', '2026-03-12T10:00:00Z'),
  line('camera', 'confirmed', 1, '2026-03-05T09:00:00Z', '2026-03-06T09:00:00Z', 'cam-1'),
  line('camera', 'quotation', 0, '2026-03-07T00:00:00Z', '2026-03-08T00:00:00Z', 'cam-1'),
];

const MAINTENANCE: PlannerMaintenance[] = [
  {
    asset_id: null,
    id: 'm-1',
    opened_at: at('2026-02-15T08:00:00Z'),
    product_id: 'projector',
    quantity: 2,
  },
  {
    asset_id: 'cam-2',
    id: 'm-2',
    opened_at: at('2026-03-03T10:00:00Z'),
    product_id: 'camera',
    quantity: 1,
  },
];

const PAGE: PlannerPage = {
  allocations: ALLOCATIONS,
  maintenance: MAINTENANCE,
  products: [projector, camera],
  total: 12,
};

const model = buildPlanner(PAGE, DAYS, NOW);
const [projectorRow, cameraRow] = model.products;
const span = (bar: PlannerBar) => [bar.first, bar.last];
const barOf = (bars: readonly PlannerBar[], reference: string) =>
  bars.find((bar) => bar.reference === reference)!;

describe('planner cells', () => {
  it('count the peak held each day, touching bookings apart, overdue lines all day', () => {
    expect(projectorRow.cells.map((cell) => cell.out)).toEqual([4, 4, 4, 2, 1, 2, 2]);
  });

  it('leave owned units after maintenance and out, never below zero', () => {
    // 5 owned, 2 in maintenance.
    expect(projectorRow.cells.map((cell) => cell.free)).toEqual([0, 0, 0, 1, 2, 1, 1]);
    expect(cameraRow.cells).toEqual([
      { out: 0, free: 2 },
      { out: 0, free: 2 },
      { out: 0, free: 2 },
      { out: 1, free: 1 },
      { out: 1, free: 1 },
      { out: 0, free: 2 },
      { out: 0, free: 2 },
    ]);
  });

  it('mark an asset out on the days its line holds and always when it is not available', () => {
    const [first, second, third] = cameraRow.assets;
    expect(first.cells.map((cell) => cell.out)).toEqual([0, 0, 0, 1, 1, 0, 0]);
    expect(first.cells.every((cell) => cell.out + cell.free === 1)).toBe(true);
    expect(second.cells.map((cell) => cell.out)).toEqual([1, 1, 1, 1, 1, 1, 1]);
    expect(third.cells.map((cell) => cell.free)).toEqual([1, 1, 1, 1, 1, 1, 1]);
  });
});

describe('planner bars', () => {
  it('span the day columns of their booking, clipped to the window', () => {
    const bars = projectorRow.bars;
    expect(span(barOf(bars, 'RNT-2'))).toEqual([0, 0]);
    expect(span(barOf(bars, 'RNT-3'))).toEqual([0, 1]);
    expect(span(barOf(bars, 'RNT-4'))).toEqual([1, 2]);
    expect(span(barOf(bars, 'RNT-5'))).toEqual([1, 3]);
    // Ends at midnight starting the 8th: its last day is the 7th.
    expect(span(barOf(bars, 'RNT-6'))).toEqual([4, 5]);
    expect(span(barOf(bars, 'RNT-7'))).toEqual([5, 6]);
    expect(barOf(bars, 'RNT-6').status).toBe('draft');
  });

  it('draw an overdue rental up to today and count it on its row', () => {
    const overdue = barOf(projectorRow.bars, 'RNT-1');
    expect(overdue.status).toBe('overdue');
    expect(span(overdue)).toEqual([0, 2]);
    expect(projectorRow.overdue).toBe(1);
    expect(cameraRow.overdue).toBe(0);
  });

  it('draw open maintenance from its opening to the end of the window', () => {
    const product = projectorRow.bars.find((bar) => bar.kind === 'maintenance')!;
    expect([product.first, product.last, product.quantity]).toEqual([0, 6, 2]);
    const asset = cameraRow.assets[1].bars;
    expect(asset.map((bar) => [bar.kind, bar.first, bar.last])).toEqual([['maintenance', 1, 6]]);
    expect(cameraRow.assets[0].bars.map((bar) => bar.reference)).toEqual(['RNT-8', 'RNT-9']);
  });

  it('stack into as few lanes as the busiest column needs, never two on one day', () => {
    for (const row of [projectorRow, cameraRow, ...cameraRow.assets]) {
      const busiest = Math.max(
        ...DAYS.map((_, day) => row.bars.filter((b) => b.first <= day && day <= b.last).length),
      );
      expect(row.lanes, row.key).toBe(busiest);
      for (const a of row.bars) {
        for (const b of row.bars) {
          if (a !== b && a.lane === b.lane) expect(a.last < b.first || b.last < a.first).toBe(true);
        }
      }
    }
    expect(projectorRow.lanes).toBe(5);
  });

  it('leave out bookings that only touch the window', () => {
    const page: PlannerPage = {
      ...PAGE,
      allocations: [
        line('projector', 'confirmed', 1, '2026-02-27T00:00:00Z', '2026-03-02T00:00:00Z'),
        line('projector', 'confirmed', 1, '2026-03-09T00:00:00Z', '2026-03-10T00:00:00Z'),
      ],
      maintenance: [],
    };
    const row = buildPlanner(page, DAYS, NOW).products[0];
    expect(row.bars).toEqual([]);
    expect(row.cells.every((cell) => cell.out === 0)).toBe(true);
  });
});

describe('planner rows and today', () => {
  it('marks the column of now, or none outside the window', () => {
    expect(model.today).toBe(2);
    expect(buildPlanner(PAGE, DAYS, at('2026-03-09T00:00:00Z')).today).toBe(-1);
    expect(model.total).toBe(12);
  });

  it('shows the assets of expanded products under them', () => {
    const keys = (expanded: string[]) =>
      visibleRows(model, new Set(expanded)).map((row) => row.key);
    expect(keys([])).toEqual(['projector', 'camera']);
    expect(keys(['camera'])).toEqual([
      'projector',
      'camera',
      'camera/cam-1',
      'camera/cam-2',
      'camera/cam-3',
    ]);
  });
});

describe('business days', () => {
  it('follow the zone across a daylight-saving change', () => {
    const days = planDays('2026-03-28', 3, 'Europe/London');
    expect(days.map((day) => (day.end - day.start) / 3600)).toEqual([24, 23, 24]);
    expect(days[2].start).toBe(at('2026-03-29T23:00:00Z'));
    // 00:30 on the 30th in London is still the 29th in UTC.
    expect(dayIndex(days, at('2026-03-29T23:30:00Z'))).toBe(2);
    expect(dayIndex(days, at('2026-03-29T22:59:59Z'))).toBe(1);
    expect(dayIndex(days, at('2026-03-27T23:59:59Z'))).toBe(-1);
    expect(dayIndex(days, at('2026-03-30T23:00:00Z'))).toBe(3);
  });

  it('start where the zone skips midnight at its first instant', () => {
    // Chile moved from 00:00 straight to 01:00 on 8 September 2024.
    expect(startOfDay('2024-09-08', 'America/Santiago')).toBe(at('2024-09-08T04:00:00Z'));
    expect(startOfDay('2024-09-09', 'America/Santiago')).toBe(at('2024-09-09T03:00:00Z'));
  });

  it.each([
    ['2026-03-05', 'week', '2026-03-02', 7],
    ['2026-03-02', 'two-weeks', '2026-03-02', 14],
    ['2026-03-08', 'week', '2026-03-02', 7],
    ['2026-02-14', 'month', '2026-02-01', 28],
    ['2024-02-29', 'month', '2024-02-01', 29],
    ['2026-12-31', 'month', '2026-12-01', 31],
  ] as const)('put %s in a %s window from %s of %i days', (anchor, length, first, count) => {
    expect(windowDates(anchor, length)).toEqual({ first, count });
  });

  it.each([
    ['2026-03-05', 'week', 1, '2026-03-12'],
    ['2026-03-05', 'two-weeks', -1, '2026-02-19'],
    ['2026-01-31', 'month', 1, '2026-02-01'],
    ['2026-01-15', 'month', -1, '2025-12-01'],
  ] as const)('move %s by a %s window (%i) to %s', (anchor, length, step, moved) => {
    expect(shiftAnchor(anchor, length, step)).toBe(moved);
  });
});

describe('planner selection', () => {
  const rows = ['projector', 'camera', 'camera/cam-1'];
  const from = (focus: number, anchor = focus, rowKey = 'camera'): PlannerSelection => ({
    rowKey,
    anchor,
    focus,
  });

  it.each([
    ['ArrowRight', false, 'ltr', from(3), from(4)],
    ['ArrowRight', true, 'ltr', from(3), from(4, 3)],
    ['ArrowLeft', true, 'ltr', from(4, 2), from(3, 2)],
    ['ArrowRight', true, 'rtl', from(3), from(2, 3)],
    ['ArrowLeft', false, 'rtl', from(3, 1), from(4)],
    ['ArrowRight', true, 'ltr', from(6, 4), from(6, 4)],
    ['ArrowLeft', false, 'ltr', from(0), from(0)],
    ['ArrowDown', true, 'ltr', from(5, 2), from(5, 5, 'camera/cam-1')],
    ['ArrowUp', false, 'ltr', from(1), from(1, 1, 'projector')],
    ['ArrowUp', false, 'ltr', from(1, 1, 'projector'), from(1, 1, 'projector')],
  ] as const)('moves with %s (extend %s, %s)', (arrow, extend, direction, start, moved) => {
    expect(moveSelection(start, arrow, extend, rows, 7, direction)).toEqual(moved);
  });

  it('prefills New reservation with the row and the whole selected days', () => {
    expect(reservationPrefill(projectorRow, DAYS, from(3, 1, 'projector'), 'UTC')).toEqual({
      product_id: 'projector',
      asset_id: '',
      start_at: '2026-03-03T00:00',
      end_at: '2026-03-06T00:00',
    });
    const asset = cameraRow.assets[2];
    expect(reservationPrefill(asset, DAYS, from(6, 6, asset.key), 'UTC')).toEqual({
      product_id: 'camera',
      asset_id: 'cam-3',
      start_at: '2026-03-08T00:00',
      end_at: '2026-03-09T00:00',
    });
  });

  it('prefills business-zone days, a short day included', () => {
    const days = planDays('2026-03-28', 3, 'Europe/London');
    const prefill = reservationPrefill(
      projectorRow,
      days,
      from(1, 1, 'projector'),
      'Europe/London',
    );
    expect([prefill.start_at, prefill.end_at]).toEqual(['2026-03-29T00:00', '2026-03-30T00:00']);
    const colombo = planDays('2026-03-02', 2, 'Asia/Colombo');
    expect(reservationPrefill(projectorRow, colombo, from(0, 1), 'Asia/Colombo')).toMatchObject({
      start_at: '2026-03-02T00:00',
      end_at: '2026-03-04T00:00',
    });
    expect(colombo[0].start).toBe(at('2026-03-01T18:30:00Z'));
  });
});
