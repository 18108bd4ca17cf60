import { describe, expect, it } from 'vitest';
import { defaultReportRange, defaultRevenueRange, periodBounds } from './period';

const at = (iso: string) => Date.parse(iso) / 1000;

describe('periodBounds', () => {
  it.each([
    // Colombo is UTC+05:30 all year: its midnights are 18:30 UTC the day before.
    [
      'Asia/Colombo',
      { from: '2026-11-01', through: '2026-11-20' },
      at('2026-10-31T18:30:00Z'),
      at('2026-11-20T18:30:00Z'),
    ],
    [
      'UTC',
      { from: '2026-12-31', through: '2026-12-31' },
      at('2026-12-31T00:00:00Z'),
      at('2027-01-01T00:00:00Z'),
    ],
    // The autumn change makes 2026-10-25 a 25-hour day in London.
    [
      'Europe/London',
      { from: '2026-10-25', through: '2026-10-25' },
      at('2026-10-24T23:00:00Z'),
      at('2026-10-26T00:00:00Z'),
    ],
    // A reversed range is sent as entered; the backend answers it.
    [
      'UTC',
      { from: '2026-05-10', through: '2026-05-01' },
      at('2026-05-10T00:00:00Z'),
      at('2026-05-02T00:00:00Z'),
    ],
  ])('%s %o', (zone, range, from, to) => {
    expect(periodBounds(range, zone)).toEqual({ from, to });
  });

  it('refuses a date that is not a calendar date', () => {
    expect(() => periodBounds({ from: '', through: '2026-01-01' }, 'UTC')).toThrow(
      'Enter a valid date and time',
    );
  });
});

describe('default ranges', () => {
  // 20:00 UTC on 30 November is already 1 December in Colombo.
  const now = Date.parse('2026-11-30T20:00:00Z');

  it('uses the business date, not the computer date', () => {
    expect(defaultRevenueRange('Asia/Colombo', now)).toEqual({
      from: '2026-12-01',
      through: '2026-12-01',
    });
    expect(defaultRevenueRange('UTC', now)).toEqual({ from: '2026-11-01', through: '2026-11-30' });
  });

  it('reports the last 30 days through today', () => {
    expect(defaultReportRange('Asia/Colombo', now)).toEqual({
      from: '2026-11-01',
      through: '2026-12-01',
    });
  });
});
