import { useMemo, useState } from 'react';
import type { Row } from '../../gateway/actions';
import { businessDate, formatDate, formatDateTime } from '../../lib/datetime';
import { numberField, textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import { StatusBadge } from '../../widgets/StatusBadge';

// A busy shop has years of bookings; the agenda shows them a screenful at a time.
const AGENDA_STEP = 60;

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

export function AgendaView({ rows, onOpen }: { rows: readonly Row[]; onOpen: (row: Row) => void }) {
  const { t } = useI18n();
  const [shown, setShown] = useState(AGENDA_STEP);
  const sorted = useMemo(() => byCollection(rows), [rows]);
  const days = useMemo(() => groupByDate(sorted.slice(0, shown)), [sorted, shown]);

  if (rows.length === 0) {
    return (
      <section className="card agenda empty-state" data-testid="agenda">
        <h3>{t('No reservations to display')}</h3>
      </section>
    );
  }
  return (
    <section className="card agenda" data-testid="agenda">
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
      {shown < rows.length && (
        <button type="button" className="button" onClick={() => setShown((n) => n + AGENDA_STEP)}>
          {t('Show more')} ({rows.length - shown})
        </button>
      )}
    </section>
  );
}
