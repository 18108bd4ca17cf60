// Figures the overview draws, apart from rendering.

/** Share of stock on rental, 0..1; no stock counts as nothing on rental. */
export function rentedShare(rented: number, totalStock: number): number {
  if (!(totalStock > 0) || !(rented > 0)) return 0;
  return Math.min(rented / totalStock, 1);
}

export interface ZoneTime {
  hour: number;
  minute: number;
  /** "Monday, December 14" */
  dayLine: string;
}

/** The wall clock of `zone` at `nowMs`. */
export function zoneTime(zone: string, nowMs: number): ZoneTime {
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      hourCycle: 'h23',
      hour: '2-digit',
      minute: '2-digit',
    })
      .formatToParts(new Date(nowMs))
      .map((part) => [part.type, part.value]),
  );
  const dayLine = new Intl.DateTimeFormat('en-US', {
    timeZone: zone,
    weekday: 'long',
    month: 'long',
    day: 'numeric',
  }).format(new Date(nowMs));
  return { hour: Number(parts.hour), minute: Number(parts.minute), dayLine };
}

/** Hand angles in degrees clockwise from twelve. */
export function handAngles(hour: number, minute: number): { hour: number; minute: number } {
  return { hour: ((hour % 12) + minute / 60) * 30, minute: minute * 6 };
}

/** Milliseconds until the next minute boundary. */
export const untilNextMinute = (nowMs: number) => 60_000 - (nowMs % 60_000);
