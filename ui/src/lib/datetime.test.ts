import { afterEach, describe, expect, it } from 'vitest';
import {
  addDays,
  endOfDate,
  entryPattern,
  formatDateTime,
  formatEntry,
  parseEntry,
  parseLocalDateTime,
  setBusinessClock,
  todayInZone,
} from './datetime';

afterEach(() => setBusinessClock({}));

describe('parseLocalDateTime across daylight-saving changes', () => {
  it.each([
    // zone, entered, expected instant (UTC ISO)
    ['America/New_York', '2026-03-08T01:59', '2026-03-08T06:59:00Z'],
    ['America/New_York', '2026-03-08T03:00', '2026-03-08T07:00:00Z'],
    ['America/New_York', '2026-11-01T00:59:59', '2026-11-01T04:59:59Z'],
    ['America/New_York', '2026-11-01T02:00', '2026-11-01T07:00:00Z'],
    ['Europe/Berlin', '2026-03-29T01:30', '2026-03-29T00:30:00Z'],
    ['Asia/Colombo', '2026-03-08T02:30', '2026-03-07T21:00:00Z'],
    ['Asia/Colombo', '2026-01-15', '2026-01-14T18:30:00Z'],
    ['UTC', '2024-02-29T23:59:59', '2024-02-29T23:59:59Z'],
    ['Australia/Lord_Howe', '2026-04-05T01:29', '2026-04-04T14:29:00Z'],
  ])('in %s reads %s as %s', (zone, text, iso) => {
    expect(parseLocalDateTime(text, zone)).toBe(Date.parse(iso) / 1000);
  });

  it.each([
    ['America/New_York', '2026-03-08T02:30'],
    ['Europe/Berlin', '2026-03-29T02:00'],
    ['Europe/Berlin', '2026-03-29T02:59:59'],
  ])('refuses %s %s inside the spring-forward gap', (zone, text) => {
    expect(() => parseLocalDateTime(text, zone)).toThrow(
      'This date/time does not exist in the business time zone.',
    );
  });

  it.each([
    ['America/New_York', '2026-11-01T01:30'],
    ['Europe/Berlin', '2026-10-25T02:15'],
    ['Australia/Lord_Howe', '2026-04-05T01:45:01'],
  ])('refuses %s %s in the repeated autumn hour as ambiguous', (zone, text) => {
    expect(() => parseLocalDateTime(text, zone)).toThrow(
      'This time occurs twice during a daylight-saving change. Choose an unambiguous time.',
    );
  });

  it('accepts every half hour of a day in a zone without daylight saving', () => {
    for (let minutes = 0; minutes < 24 * 60; minutes += 30) {
      const hh = String(Math.floor(minutes / 60)).padStart(2, '0');
      const mm = String(minutes % 60).padStart(2, '0');
      const expected = Date.parse(`2026-03-29T${hh}:${mm}:00+05:30`) / 1000;
      expect(parseLocalDateTime(`2026-03-29T${hh}:${mm}`, 'Asia/Colombo')).toBe(expected);
    }
  });

  it.each([
    '2026-3-08',
    '2026-03-08 10:00',
    '2026-03-08T10',
    '2026-03-08T10:00Z',
    '',
    '08/03/2026',
  ])('refuses the malformed entry %j', (text) => {
    expect(() => parseLocalDateTime(text, 'UTC')).toThrow('Enter a valid date and time');
  });

  it('refuses a calendar date that does not exist', () => {
    expect(() => parseLocalDateTime('2026-02-30', 'UTC')).toThrow(
      'This date/time does not exist in the business time zone.',
    );
  });
});

describe('formatDateTime', () => {
  const instant = Date.parse('2026-07-04T18:05:09Z') / 1000;

  it.each([
    [{ timezone: 'Asia/Colombo', date_format: 'DD/MM/YYYY' }, '04/07/2026 23:35'],
    [{ timezone: 'Asia/Colombo', date_format: 'MM/DD/YYYY' }, '07/04/2026 23:35'],
    [{ timezone: 'Asia/Tokyo', date_format: 'YYYY-MM-DD' }, '2026-07-05 03:05'],
    [{ timezone: 'America/New_York', date_format: 'YYYY/MM/DD' }, '2026-07-04 14:05'],
    [{ timezone: 'UTC', date_format: 'DD/MM/YYYY' }, '04/07/2026 18:05'],
  ])('shows the instant with %o as %s', (settings, text) => {
    expect(formatDateTime(instant, settings)).toBe(text);
  });

  it('uses the adopted business clock when no override is given', () => {
    setBusinessClock({ timezone: 'Asia/Colombo', date_format: 'DD/MM/YYYY' });
    expect(formatDateTime(instant)).toBe('04/07/2026 23:35');
  });

  it('shows midnight as 00, not 24', () => {
    expect(formatDateTime(Date.parse('2026-01-01T00:00:00Z') / 1000, { timezone: 'UTC' })).toBe(
      '2026-01-01 00:00',
    );
  });

  it.each([0, undefined, NaN, Infinity, '1700000000'])('shows %j as a dash', (value) => {
    expect(formatDateTime(value)).toBe('—');
  });

  it('refuses an unknown zone and keeps the previous one', () => {
    setBusinessClock({ timezone: 'Asia/Colombo' });
    expect(() => setBusinessClock({ timezone: 'Mars/Olympus' })).toThrow(RangeError);
    expect(formatDateTime(instant)).toBe('2026-07-04 23:35');
  });
});

describe('business date companions', () => {
  it('finds today in the business zone', () => {
    const now = Date.parse('2026-07-04T20:00:00Z');
    expect(todayInZone('Asia/Colombo', now)).toBe('2026-07-05');
    expect(todayInZone('America/New_York', now)).toBe('2026-07-04');
  });

  it.each([
    ['2026-02-28', 1, '2026-03-01'],
    ['2024-02-28', 1, '2024-02-29'],
    ['2026-01-01', -1, '2025-12-31'],
    ['2026-03-07', 2, '2026-03-09'],
  ])('moves %s by %i days to %s', (date, days, expected) => {
    expect(addDays(date, days)).toBe(expected);
  });

  it('ends a date at the local midnight that starts the next day', () => {
    expect(endOfDate('2026-03-07', 'America/New_York')).toBe(
      Date.parse('2026-03-08T05:00:00Z') / 1000,
    );
    expect(endOfDate('2026-03-08', 'America/New_York')).toBe(
      Date.parse('2026-03-09T04:00:00Z') / 1000,
    );
  });
});

describe('date fields in the chosen format', () => {
  it.each([
    // format, with time, typed, kept
    ['DD/MM/YYYY', true, '15/12/2026 09:30', '2026-12-15T09:30'],
    ['DD/MM/YYYY', true, ' 5/1/2026 7:05 ', '2026-01-05T07:05'],
    ['DD/MM/YYYY', true, '15/12/2026', '2026-12-15T00:00'],
    ['MM/DD/YYYY', true, '12/15/2026 23:59', '2026-12-15T23:59'],
    ['MM/DD/YYYY', false, '02/29/2028', '2028-02-29'],
    ['YYYY-MM-DD', true, '2026-12-15 09:30', '2026-12-15T09:30'],
    ['DD/MM/YYYY', true, '2026-12-15T09:30', '2026-12-15T09:30'],
    ['DD/MM/YYYY', false, '31/01/2026', '2026-01-31'],
  ] as const)('%s (time %s) keeps %j as %s', (format, withTime, typed, kept) => {
    expect(parseEntry(typed, format, withTime)).toBe(kept);
  });

  it.each([
    ['DD/MM/YYYY', true, '12/15/2026 09:30'], // month 15
    ['MM/DD/YYYY', true, '15/12/2026 09:30'],
    ['DD/MM/YYYY', false, '29/02/2026'], // not a leap year
    ['DD/MM/YYYY', false, '31/04/2026'],
    ['DD/MM/YYYY', true, '15/12/2026 24:00'],
    ['DD/MM/YYYY', true, '15/12/2026 09:60'],
    ['DD/MM/YYYY', false, '15/12/2026 09:30'], // a date field takes no time
    ['YYYY-MM-DD', true, '15/12/2026'], // slashes mean nothing without a slashed format
    ['DD/MM/YYYY', true, '15-12-2026'],
    ['DD/MM/YYYY', true, ''],
  ] as const)('%s (time %s) refuses %j', (format, withTime, typed) => {
    expect(() => parseEntry(typed, format, withTime)).toThrow(
      withTime ? 'Enter a valid date and time' : 'Enter a valid date',
    );
  });

  it.each([
    ['DD/MM/YYYY', true, '2026-12-15T09:30', '15/12/2026 09:30'],
    ['MM/DD/YYYY', true, '2026-12-15T09:30', '12/15/2026 09:30'],
    ['YYYY-MM-DD', true, '2026-12-15T09:30', '2026-12-15 09:30'],
    ['DD/MM/YYYY', false, '2026-12-15', '15/12/2026'],
    ['DD/MM/YYYY', true, '15/12/20', '15/12/20'], // half-typed text stays as typed
  ] as const)('%s (time %s) shows %s as %s', (format, withTime, kept, shown) => {
    expect(formatEntry(kept, format, withTime)).toBe(shown);
    if (shown.length >= 10) expect(parseEntry(shown, format, withTime)).toBe(kept);
  });

  it.each([
    ['DD/MM/YYYY', true, 'DD/MM/YYYY HH:MM'],
    ['MM/DD/YYYY', false, 'MM/DD/YYYY'],
    ['something else', true, 'YYYY-MM-DD HH:MM'],
  ])('a %s field (time %s) shows the pattern %s while empty', (format, withTime, pattern) => {
    expect(entryPattern(format, withTime)).toBe(pattern);
  });

  it('leaves daylight-saving refusals to the zone check of the kept value', () => {
    const kept = parseEntry('03/08/2026 02:30', 'MM/DD/YYYY', true);
    expect(() => parseLocalDateTime(kept, 'America/New_York')).toThrow(
      'This date/time does not exist in the business time zone.',
    );
    const repeated = parseEntry('01/11/2026 01:30', 'DD/MM/YYYY', true);
    expect(() => parseLocalDateTime(repeated, 'America/New_York')).toThrow(
      'This time occurs twice during a daylight-saving change. Choose an unambiguous time.',
    );
  });
});
