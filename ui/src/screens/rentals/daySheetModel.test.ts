import { describe, expect, it } from 'vitest';
import type { DaySheetItem } from '../../gateway/actions';
import { itemsLine, lateness, rowCommand, rowOperation } from './daySheetModel';

const item = (name: string, quantity: number, returned = 0, tag: string | null = null) =>
  ({ asset_id: tag ? `asset-${tag}` : null, name, quantity, returned, tag }) as DaySheetItem;

describe('rowOperation', () => {
  it.each([
    ['pickups', 'ready', 'checked_out'],
    ['pickups', 'confirmed', null],
    ['pickups', 'pending', null],
    ['pickups', 'draft', null],
    ['returns', 'checked_out', 'return'],
    ['returns', 'partial', 'return'],
    ['overdue', 'partial', 'return'],
    ['overdue', 'completed', null],
  ] as const)('a %s row in status %s offers %s', (bucket, status, expected) => {
    expect(rowOperation(bucket, status)).toBe(expected);
  });
});

describe('itemsLine', () => {
  const items = [item('Cordless drill 18V', 3, 1), item('Laser level 360', 1, 0, 'LL-001')];

  it('counts what leaves on a pick-up', () => {
    expect(itemsLine('pickups', items)).toBe('3 × Cordless drill 18V · Laser level 360 LL-001');
  });

  it('counts only the units still out on a return', () => {
    expect(itemsLine('returns', items)).toBe('2 × Cordless drill 18V · Laser level 360 LL-001');
  });

  it('leaves out lines that are fully back', () => {
    const partly = [item('Cordless drill 18V', 2, 2), item('Tile cutter', 1)];
    expect(itemsLine('overdue', partly)).toBe('Tile cutter');
  });
});

describe('lateness', () => {
  it.each([
    [0, ''],
    [59, ''],
    [60, '1 minute late'],
    [59 * 60 + 59, '59 minutes late'],
    [3_600, '1 hour late'],
    [86_399, '23 hours late'],
    [86_400, '1 day late'],
    [3 * 86_400 + 7_200, '3 days late'],
  ])('%i seconds past due reads "%s"', (late, expected) => {
    expect(lateness(1_000_000, 1_000_000 + late)).toBe(expected);
  });

  it('says nothing for a rental not yet due', () => {
    expect(lateness(1_000_000, 999_000)).toBe('');
  });
});

describe('rowCommand', () => {
  it.each([
    ['Enter', false, 'open'],
    ['h', false, 'hand-over'],
    ['H', false, 'hand-over'],
    ['t', false, 'take-back'],
    ['T', false, 'take-back'],
    ['ArrowDown', false, 'next'],
    ['ArrowUp', false, 'previous'],
    ['x', false, null],
    [' ', false, null],
    // Alt+T is the theme switch and Ctrl+H belongs to the browser.
    ['t', true, null],
    ['h', true, null],
  ] as const)('%s (modified: %s) asks for %s', (key, modified, expected) => {
    expect(rowCommand(key, modified)).toBe(expected);
  });
});
