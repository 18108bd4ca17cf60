import { ChevronLeft, ChevronRight, Inbox, PackageCheck, PackageOpen } from 'lucide-react';
import { useCallback, useRef, useState, type KeyboardEvent } from 'react';
import type { DaySheetRow } from '../../gateway/actions';
import { gateway } from '../../gateway/gateway';
import { formatMoney } from '../../lib/amount';
import { addDays, formatDateTime, todayInZone } from '../../lib/datetime';
import { useI18n } from '../../lib/useI18n';
import { useLoad } from '../../lib/useLoad';
import { Alert } from '../../widgets/Alert';
import { DateTimeInput } from '../../widgets/DateTimeInput';
import { Spinner } from '../../widgets/Spinner';
import { StatusBadge } from '../../widgets/StatusBadge';
import {
  DAY_SHEET_BUCKETS,
  dueAt,
  itemsLine,
  lateness,
  rowCommand,
  rowOperation,
  type DaySheetBucket,
} from './daySheetModel';
import '../../styles/desk.css';

export type DetailsOperation = 'checked_out' | 'return';

/** Whether a date field's value reads as a whole date yet (YYYY-MM-DD) rather than typed text. */
export const isWholeDate = (value: string) => /^\d{4}-\d{2}-\d{2}$/.test(value);

const BUCKET_TITLES: Record<DaySheetBucket, string> = {
  pickups: 'Pick-ups due',
  returns: 'Returns due',
  overdue: 'Overdue',
};

const BUCKET_EMPTY: Record<DaySheetBucket, string> = {
  pickups: 'No collections due this day.',
  returns: 'No returns due this day.',
  overdue: 'Nothing is overdue.',
};

interface DateStepsProps {
  date: string;
  onChange: (date: string) => void;
  /** Days one step moves. */
  step: number;
  label: string;
  testId: string;
}

/** Previous, a date field, today and next: choosing the day (or first day) a view shows. */
export function DateSteps({ date, onChange, step, label, testId }: DateStepsProps) {
  const { t } = useI18n();
  return (
    <div className="date-steps" role="group" aria-label={label}>
      <button
        type="button"
        className="icon-button"
        onClick={() => onChange(addDays(date, -step))}
        aria-label={t('Previous')}
        title={t('Previous')}
      >
        <ChevronLeft size={16} />
      </button>
      {/* Text that is not yet a whole date leaves the shown day as it was. */}
      <DateTimeInput
        value={date}
        withTime={false}
        onChange={(value) => isWholeDate(value) && onChange(value)}
        testId={testId}
      />
      <button
        type="button"
        className="icon-button"
        onClick={() => onChange(addDays(date, step))}
        aria-label={t('Next')}
        title={t('Next')}
      >
        <ChevronRight size={16} />
      </button>
      <button type="button" className="button" onClick={() => onChange(todayInZone())}>
        {t('Today')}
      </button>
    </div>
  );
}

interface DaySheetViewProps {
  currency: string;
  refresh: unknown;
  /** The bucket to show alone, when the sheet was opened for it. */
  initialBucket?: DaySheetBucket;
  onOpen: (id: string, operation?: DetailsOperation) => void;
}

/**
 * One business day at the desk: what is collected, what comes back and what is overdue, each in
 * time order with the customer, the items and the one key that starts the desk's next step.
 */
export function DaySheetView({ currency, refresh, initialBucket, onOpen }: DaySheetViewProps) {
  const { t } = useI18n();
  const [date, setDate] = useState(() => todayInZone());
  const [drafts, setDrafts] = useState(false);
  const [only, setOnly] = useState<DaySheetBucket | null>(initialBucket ?? null);
  const list = useRef<HTMLDivElement>(null);

  const load = useCallback(
    () => gateway.execute('booking.day_sheet', drafts ? { date, drafts: true } : { date }),
    [date, drafts],
  );
  const sheet = useLoad(load, refresh);
  const shown = sheet.value?.date === date ? sheet.value : undefined;
  const now = Math.floor(Date.now() / 1000);

  const onRowKey = (
    event: KeyboardEvent<HTMLElement>,
    bucket: DaySheetBucket,
    row: DaySheetRow,
  ) => {
    if (event.target !== event.currentTarget) return;
    const command = rowCommand(event.key, event.altKey || event.ctrlKey || event.metaKey);
    if (!command) return;
    event.preventDefault();
    const operation = rowOperation(bucket, row.status);
    if (command === 'open') onOpen(row.id);
    else if (command === 'hand-over' && operation === 'checked_out') onOpen(row.id, operation);
    else if (command === 'take-back' && operation === 'return') onOpen(row.id, operation);
    else if (command === 'next' || command === 'previous') {
      const rows = [...(list.current?.querySelectorAll<HTMLElement>('[data-day-row]') ?? [])];
      const at = rows.indexOf(event.currentTarget);
      rows[at + (command === 'next' ? 1 : -1)]?.focus();
    }
  };

  const buckets = only ? [only] : DAY_SHEET_BUCKETS;

  return (
    <section className="card day-sheet" data-testid="day-sheet" aria-busy={sheet.loading}>
      <div className="day-sheet-toolbar">
        <DateSteps
          date={date}
          onChange={setDate}
          step={1}
          label={t('Day')}
          testId="day-sheet-date"
        />
        <div className="segmented" role="group" aria-label={t('Show')}>
          <button type="button" aria-pressed={only === null} onClick={() => setOnly(null)}>
            {t('All')}
          </button>
          {DAY_SHEET_BUCKETS.map((bucket) => (
            <button
              key={bucket}
              type="button"
              aria-pressed={only === bucket}
              onClick={() => setOnly(bucket)}
              data-testid={`day-filter-${bucket}`}
            >
              {t(BUCKET_TITLES[bucket])}
              {shown && <span className="count-chip">{shown[bucket].length}</span>}
            </button>
          ))}
        </div>
        <label className="check-field">
          <input
            type="checkbox"
            checked={drafts}
            onChange={(event) => setDrafts(event.target.checked)}
            data-testid="day-sheet-drafts"
          />
          {t('Show drafts and quotations')}
        </label>
      </div>
      {sheet.error && (
        <Alert
          action={
            <button type="button" className="button" onClick={() => void sheet.reload()}>
              {t('Retry')}
            </button>
          }
        >
          {sheet.error}
        </Alert>
      )}
      {!shown && !sheet.error && (
        <div className="loading-card">
          <Spinner label={t('Loading local records…')} />
        </div>
      )}
      {shown && (
        <div ref={list} className="day-buckets">
          {buckets.map((bucket) => (
            <section
              key={bucket}
              className={`day-bucket day-bucket-${bucket}`}
              data-testid={`day-bucket-${bucket}`}
            >
              <h3>
                {t(BUCKET_TITLES[bucket])}{' '}
                <span className="count-chip">{shown[bucket].length}</span>
              </h3>
              {shown[bucket].length === 0 ? (
                <p className="muted day-empty">
                  <Inbox size={16} aria-hidden /> {t(BUCKET_EMPTY[bucket])}
                </p>
              ) : (
                <ul>
                  {shown[bucket].map((row) => {
                    const operation = rowOperation(bucket, row.status);
                    const due = dueAt(bucket, row);
                    const late = bucket === 'overdue' ? lateness(row.end_at, now) : '';
                    return (
                      <li
                        key={row.id}
                        className="day-row"
                        tabIndex={0}
                        data-day-row
                        data-testid="day-row"
                        aria-label={`${row.reference} ${row.customer}`}
                        onClick={() => onOpen(row.id)}
                        onKeyDown={(event) => onRowKey(event, bucket, row)}
                      >
                        <span className="day-time">
                          {/* The sheet's own day needs only the time; overdue rows keep the date. */}
                          {bucket === 'overdue'
                            ? formatDateTime(due)
                            : formatDateTime(due).slice(-5)}
                          {late && <small className="day-late">{late}</small>}
                        </span>
                        <span className="day-booking">
                          <strong>{row.reference}</strong>
                          <StatusBadge status={row.status} />
                        </span>
                        <span className="day-customer">
                          <strong>{row.customer}</strong>
                          {row.phone && <small className="muted">{row.phone}</small>}
                        </span>
                        <span className="day-items">{itemsLine(bucket, row.items)}</span>
                        <span className="day-outstanding">
                          {row.outstanding > 0 && (
                            <>
                              <small className="muted">{t('Outstanding')}</small>
                              {formatMoney(row.outstanding, currency)}
                            </>
                          )}
                        </span>
                        <span className="day-action">
                          {operation && (
                            <button
                              type="button"
                              className="button"
                              tabIndex={-1}
                              onClick={(event) => {
                                event.stopPropagation();
                                onOpen(row.id, operation);
                              }}
                              title={operation === 'checked_out' ? 'H' : 'T'}
                            >
                              {operation === 'checked_out' ? (
                                <PackageOpen size={15} aria-hidden />
                              ) : (
                                <PackageCheck size={15} aria-hidden />
                              )}
                              {operation === 'checked_out' ? t('Hand over') : t('Take back')}
                              <kbd>{operation === 'checked_out' ? 'H' : 'T'}</kbd>
                            </button>
                          )}
                        </span>
                      </li>
                    );
                  })}
                </ul>
              )}
            </section>
          ))}
        </div>
      )}
    </section>
  );
}
