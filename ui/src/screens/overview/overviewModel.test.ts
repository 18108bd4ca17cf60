import { describe, expect, it } from 'vitest';
import { handAngles, rentedShare, untilNextMinute, zoneTime } from './overviewModel';

describe('rentedShare', () => {
  it.each([
    [0, 0, 0],
    [3, 0, 0],
    [3, 12, 0.25],
    [12, 12, 1],
    [-1, 12, 0],
  ])('%i of %i units', (rented, total, share) => {
    expect(rentedShare(rented, total)).toBe(share);
  });
});

describe('business clock face', () => {
  // 18:45 UTC is 00:15 the next day in Colombo.
  const instant = Date.parse('2026-12-14T18:45:30Z');

  it('reads the business zone, not the computer', () => {
    expect(zoneTime('Asia/Colombo', instant)).toEqual({
      hour: 0,
      minute: 15,
      dayLine: 'Tuesday, December 15',
    });
    expect(zoneTime('UTC', instant)).toMatchObject({ hour: 18, minute: 45 });
  });

  it.each([
    [0, 0, 0, 0],
    [3, 0, 90, 0],
    [15, 30, 105, 180],
    [23, 59, 359.5, 354],
  ])('%i:%i points the hands at %f and %f', (hour, minute, hourAngle, minuteAngle) => {
    expect(handAngles(hour, minute)).toEqual({ hour: hourAngle, minute: minuteAngle });
  });

  it.each([
    [instant, 30_000],
    [Date.parse('2026-12-14T18:46:00Z'), 60_000],
    [Date.parse('2026-12-14T18:46:59.999Z'), 1],
  ])('redraws at the next minute boundary after %i', (now, wait) => {
    expect(untilNextMinute(now)).toBe(wait);
  });
});
