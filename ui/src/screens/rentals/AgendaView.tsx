import { useMemo } from 'react';
import type { Row } from '../../gateway/actions';
import { businessDate, formatDate, formatDateTime } from '../../lib/datetime';
import { numberField, textField } from '../../lib/records';
import { StatusBadge } from '../../widgets/StatusBadge';

interface AgendaDay {
  date: string;
  heading: string;
  rows: Row[];
}

const byCollection = (rows: readonly Row[]) =>
  [...rows].sort((a, b) => numberField(a, 'start_at') - numberField(b, 'start_at'));

/** Bookings, already in collection order, grouped by the business date of their collection. */
function groupByDate(sorted: readonly Row[]): AgendaDay[] {
  const days: AgendaDay[] = [];
  for (const row of sorted) {
    const start = numberField(row, 'start_at');
    const date = businessDate(start);
    if (days.at(-1)?.date !== date) days.push({ date, heading: formatDate(start), rows: [] });
    days.at(-1)!.rows.push(row);
  }
  return days;
}

/**
 * The bookings of the list's current page by the business date of their collection: the agenda
 * pages, searches and sorts with the list it stands in for.
 */
export function AgendaView({ rows, onOpen }: { rows: readonly Row[]; onOpen: (row: Row) => void }) {
  const days = useMemo(() => groupByDate(byCollection(rows)), [rows]);
  return (
    <section className="agenda" data-testid="agenda">
      {days.map((day) => (
        <div key={day.date} className="agenda-day">
          <h3 className="agenda-date">{day.heading}</h3>
          <ul>
            {day.rows.map((row) => (
              <li key={textField(row, 'id')}>
                <button type="button" className="agenda-entry" onClick={() => onOpen(row)}>
                  <strong>{textField(row, 'reference')}</strong>
                  <span>{textField(row, 'customer')}</span>
                  <span className="muted">{formatDateTime(row.start_at)}</span>
                  <StatusBadge status={textField(row, 'status')} />
                </button>
              </li>
            ))}
          </ul>
        </div>
      ))}
    </section>
  );
}
