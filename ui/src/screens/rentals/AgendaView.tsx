import { Inbox } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState } from 'react';
import type { Row } from '../../gateway/actions';
import { gateway } from '../../gateway/gateway';
import {
  addDays,
  businessDate,
  endOfDate,
  formatDate,
  formatDateTime,
  parseLocalDateTime,
  todayInZone,
} from '../../lib/datetime';
import { numberField, textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import { useLoad } from '../../lib/useLoad';
import { Alert } from '../../widgets/Alert';
import { SearchBox } from '../../widgets/Pager';
import { SEARCH_DELAY_MS } from '../../widgets/pagedTable';
import { Spinner } from '../../widgets/Spinner';
import { StatusBadge } from '../../widgets/StatusBadge';
import { DateSteps } from './DaySheetView';

/** Days the agenda shows at once; previous and next move by as many. */
export const AGENDA_DAYS = 14;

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

/** A business date in the settings' format, read at noon so no zone change can shift it. */
const noonOf = (date: string) => formatDate(parseLocalDateTime(`${date}T12:00`));

interface AgendaViewProps {
  /** The section's statuses; every status when absent. */
  statuses?: readonly string[];
  refresh: unknown;
  onOpen: (row: Row) => void;
}

/**
 * The section's bookings collected within a window of days, grouped by the business date of
 * their collection: every booking of those days, not just one page of the list.
 */
export function AgendaView({ statuses, refresh, onOpen }: AgendaViewProps) {
  const { t } = useI18n();
  const [start, setStart] = useState(() => todayInZone());
  const [typed, setTyped] = useState('');
  const [search, setSearch] = useState('');

  useEffect(() => {
    const timer = setTimeout(() => setSearch(typed.trim()), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [typed]);

  const load = useCallback(
    () =>
      gateway.execute('booking.agenda', {
        start_at: parseLocalDateTime(start),
        end_at: endOfDate(addDays(start, AGENDA_DAYS - 1)),
        ...(statuses && { statuses }),
        ...(search && { search }),
      }),
    [start, statuses, search],
  );
  const agenda = useLoad(load, refresh);
  const days = useMemo(() => groupByDate(byCollection(agenda.value?.rows ?? [])), [agenda.value]);
  const shown = agenda.value?.rows.length ?? 0;
  const total = agenda.value?.total ?? 0;

  return (
    <section className="record-table card" data-testid="agenda" aria-busy={agenda.loading}>
      <div className="table-toolbar">
        <SearchBox value={typed} label={t('Search records…')} onChange={setTyped} />
        <div className="table-actions">
          <DateSteps
            date={start}
            onChange={setStart}
            step={AGENDA_DAYS}
            label={t('First day')}
            testId="agenda-start"
          />
          <strong className="agenda-period" data-testid="agenda-period">
            {`${noonOf(start)} – ${noonOf(addDays(start, AGENDA_DAYS - 1))}`}
          </strong>
          {agenda.value && (
            <span className="record-count" data-testid="record-count">
              {total} {t('records')}
            </span>
          )}
        </div>
      </div>
      {agenda.error && (
        <Alert
          action={
            <button type="button" className="button" onClick={() => void agenda.reload()}>
              {t('Retry')}
            </button>
          }
        >
          {agenda.error}
        </Alert>
      )}
      {!agenda.value && !agenda.error && (
        <div className="loading-card">
          <Spinner label={t('Loading local records…')} />
        </div>
      )}
      {agenda.value && days.length === 0 && (
        <div className="empty-state">
          <span className="empty-icon">
            <Inbox size={26} aria-hidden />
          </span>
          <h3>{t('No reservations to display')}</h3>
        </div>
      )}
      {days.length > 0 && (
        <div className="agenda">
          {total > shown && (
            <p className="muted agenda-more">
              {`Showing the first ${shown} of ${total} bookings. Search or choose fewer days to see the rest.`}
            </p>
          )}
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
        </div>
      )}
    </section>
  );
}
