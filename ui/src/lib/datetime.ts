// Business dates: every timestamp is shown and entered in the business time zone, never the
// computer's. The zone and date format come from the settings and are shared by all screens.

export type DateFormat = 'YYYY-MM-DD' | 'DD/MM/YYYY' | 'MM/DD/YYYY' | string;

export interface BusinessClock {
  timezone: string;
  date_format: DateFormat;
}

interface WallClock {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
}

const formatters = new Map<string, Intl.DateTimeFormat>();

/** A 24-hour formatter for `zone`; an unknown zone throws the formatter's RangeError. */
function formatterFor(zone: string): Intl.DateTimeFormat {
  let formatter = formatters.get(zone);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      hourCycle: 'h23',
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      second: '2-digit',
    });
    formatters.set(zone, formatter);
  }
  return formatter;
}

let clock: BusinessClock = { timezone: 'UTC', date_format: 'YYYY-MM-DD' };

/**
 * Adopts the zone and date format of a settings document. The zone is checked first by building
 * a formatter for it, so an unknown zone throws and the previous clock stays in force.
 */
export function setBusinessClock(settings: { timezone?: unknown; date_format?: unknown }): void {
  const timezone = typeof settings.timezone === 'string' ? settings.timezone : 'UTC';
  const date_format =
    typeof settings.date_format === 'string' ? settings.date_format : 'YYYY-MM-DD';
  formatterFor(timezone);
  clock = { timezone, date_format };
}

export function businessClock(): BusinessClock {
  return clock;
}

function wallClockAt(epochMs: number, zone: string): WallClock {
  const fields: Record<string, number> = {};
  for (const part of formatterFor(zone).formatToParts(new Date(epochMs))) {
    if (part.type !== 'literal') fields[part.type] = Number(part.value);
  }
  return {
    year: fields.year,
    month: fields.month,
    day: fields.day,
    hour: fields.hour === 24 ? 0 : fields.hour,
    minute: fields.minute,
    second: fields.second,
  };
}

const pad2 = (n: number) => String(n).padStart(2, '0');
const pad4 = (n: number) => String(n).padStart(4, '0');

function datePart(wall: WallClock, format: DateFormat): string {
  const year = pad4(wall.year);
  const month = pad2(wall.month);
  const day = pad2(wall.day);
  if (format === 'DD/MM/YYYY') return `${day}/${month}/${year}`;
  if (format === 'MM/DD/YYYY') return `${month}/${day}/${year}`;
  return `${year}-${month}-${day}`;
}

/**
 * A timestamp (seconds) as "<date> HH:MM" in the business zone; 0, missing or not finite is "—".
 * `override` replaces the shared zone and format for this call.
 */
export function formatDateTime(
  seconds: unknown,
  override?: { timezone?: unknown; date_format?: unknown },
): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds === 0) return '—';
  const zone = typeof override?.timezone === 'string' ? override.timezone : clock.timezone;
  const format =
    typeof override?.date_format === 'string' ? override.date_format : clock.date_format;
  const wall = wallClockAt(seconds * 1000, zone);
  return `${datePart(wall, format)} ${pad2(wall.hour)}:${pad2(wall.minute)}`;
}

const LOCAL_DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2}))?)?$/;

function sameWallClock(a: WallClock, b: WallClock): boolean {
  return (
    a.year === b.year &&
    a.month === b.month &&
    a.day === b.day &&
    a.hour === b.hour &&
    a.minute === b.minute &&
    a.second === b.second
  );
}

/**
 * Reads "YYYY-MM-DD[THH:MM[:SS]]" as wall-clock time in the business zone and answers the instant
 * in seconds. Times skipped or repeated by a daylight-saving change are refused, since either
 * guess would silently move a rental by an hour.
 */
export function parseLocalDateTime(text: string, zone: string = clock.timezone): number {
  const match = LOCAL_DATE_TIME.exec(text);
  if (!match) throw new Error('Enter a valid date and time');
  const wall: WallClock = {
    year: Number(match[1]),
    month: Number(match[2]),
    day: Number(match[3]),
    hour: Number(match[4] ?? 0),
    minute: Number(match[5] ?? 0),
    second: Number(match[6] ?? 0),
  };
  const asUtcMs = Date.UTC(
    wall.year,
    wall.month - 1,
    wall.day,
    wall.hour,
    wall.minute,
    wall.second,
  );
  if (!Number.isFinite(asUtcMs)) throw new Error('Enter a valid date and time');

  const offsets = new Set<number>();
  for (const probe of [asUtcMs - 86_400_000, asUtcMs, asUtcMs + 86_400_000]) {
    const seen = wallClockAt(probe, zone);
    const seenAsUtc = Date.UTC(
      seen.year,
      seen.month - 1,
      seen.day,
      seen.hour,
      seen.minute,
      seen.second,
    );
    offsets.add(seenAsUtc - probe);
  }
  const survivors = new Set<number>();
  for (const offset of offsets) {
    const candidate = asUtcMs - offset;
    if (sameWallClock(wallClockAt(candidate, zone), wall)) survivors.add(candidate);
  }
  if (survivors.size === 1) return Math.floor([...survivors][0] / 1000);
  if (survivors.size > 1) {
    throw new Error(
      'This time occurs twice during a daylight-saving change. Choose an unambiguous time.',
    );
  }
  throw new Error('This date/time does not exist in the business time zone.');
}

/** The business date of an instant (seconds) as YYYY-MM-DD. */
export function businessDate(seconds: number, zone: string = clock.timezone): string {
  return datePart(wallClockAt(seconds * 1000, zone), 'YYYY-MM-DD');
}

/** The business date of an instant (seconds) in the settings' date format. */
export function formatDate(seconds: number): string {
  return datePart(wallClockAt(seconds * 1000, clock.timezone), clock.date_format);
}

/** Today's business date as YYYY-MM-DD. */
export function todayInZone(zone: string = clock.timezone, nowMs: number = Date.now()): string {
  return businessDate(nowMs / 1000, zone);
}

/** A calendar date moved by whole days; computed at noon UTC so no zone rule can shift it. */
export function addDays(date: string, days: number): string {
  const [year, month, day] = date.split('-').map(Number);
  const moved = new Date(Date.UTC(year, month - 1, day, 12) + days * 86_400_000);
  return `${pad4(moved.getUTCFullYear())}-${pad2(moved.getUTCMonth() + 1)}-${pad2(moved.getUTCDate())}`;
}

/** The instant (seconds) that ends a business date: the local midnight starting the next day. */
export function endOfDate(date: string, zone: string = clock.timezone): number {
  return parseLocalDateTime(addDays(date, 1), zone);
}

// Date and date-time fields: the person types and reads the shop's date format, the form keeps
// the "YYYY-MM-DD[THH:MM]" text every caller already hands to parseLocalDateTime.

const STORED_ENTRY = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}))?$/;
const DAY_FIRST_OR_MONTH_FIRST = /^(\d{1,2})\/(\d{1,2})\/(\d{4})(?:[ T]+(\d{1,2}):(\d{2}))?$/;
const YEAR_FIRST = /^(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T]+(\d{1,2}):(\d{2}))?$/;

/** What a field of the format shows while empty: "DD/MM/YYYY HH:MM". */
export const entryPattern = (format: DateFormat, withTime: boolean) =>
  `${format === 'DD/MM/YYYY' || format === 'MM/DD/YYYY' ? format : 'YYYY-MM-DD'}${withTime ? ' HH:MM' : ''}`;

/** A field's kept value ("2026-12-15T09:30") as the format shows it; other text stays as it is. */
export function formatEntry(value: string, format: DateFormat, withTime: boolean): string {
  const match = STORED_ENTRY.exec(value);
  if (!match) return value;
  const wall = { year: Number(match[1]), month: Number(match[2]), day: Number(match[3]) };
  const date = datePart({ ...wall, hour: 0, minute: 0, second: 0 }, format);
  return withTime && match[4] !== undefined ? `${date} ${match[4]}:${match[5]}` : date;
}

const daysIn = (year: number, month: number) => new Date(Date.UTC(year, month, 0)).getUTCDate();

/**
 * Typed text in the format (or in year-month-day, which cannot be misread) as the value the form
 * keeps: "15/12/2026 9:30" under DD/MM/YYYY gives "2026-12-15T09:30". A date-time field may leave
 * the time out (midnight). Throws the field's message for anything else, an impossible day too.
 */
export function parseEntry(text: string, format: DateFormat, withTime: boolean): string {
  const refuse = () => new Error(withTime ? 'Enter a valid date and time' : 'Enter a valid date');
  const trimmed = text.trim();
  let year: number, month: number, day: number;
  let time: RegExpExecArray | null = null;
  const yearFirst = YEAR_FIRST.exec(trimmed);
  const slashed = DAY_FIRST_OR_MONTH_FIRST.exec(trimmed);
  if (yearFirst) {
    [year, month, day] = [Number(yearFirst[1]), Number(yearFirst[2]), Number(yearFirst[3])];
    time = yearFirst;
  } else if (slashed && (format === 'DD/MM/YYYY' || format === 'MM/DD/YYYY')) {
    const [first, second] = [Number(slashed[1]), Number(slashed[2])];
    [day, month] = format === 'DD/MM/YYYY' ? [first, second] : [second, first];
    year = Number(slashed[3]);
    time = slashed;
  } else {
    throw refuse();
  }
  if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month)) throw refuse();
  const date = `${pad4(year)}-${pad2(month)}-${pad2(day)}`;
  if (time[4] === undefined) return withTime ? `${date}T00:00` : date;
  const [hour, minute] = [Number(time[4]), Number(time[5])];
  if (!withTime || hour > 23 || minute > 59) throw refuse();
  return `${date}T${pad2(hour)}:${pad2(minute)}`;
}
