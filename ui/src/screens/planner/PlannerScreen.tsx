import { CalendarPlus, ChevronLeft, ChevronRight, Inbox } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { businessClock, formatDate, todayInZone } from '../../lib/datetime';
import { countText } from '../../lib/labels';
import { useI18n } from '../../lib/useI18n';
import { SEARCH_DELAY_MS } from '../../widgets/pagedTable';
import { Pager, SearchBox, usePageKeys } from '../../widgets/Pager';
import { Spinner } from '../../widgets/Spinner';
import { useToasts } from '../../widgets/Toast';
import '../../styles/planner.css';
import {
  NewReservationButton,
  NewReservationDialog,
  type ReservationPrefill,
} from '../rentals/NewReservationDialog';
import { RentalDetailsDialog } from '../rentals/RentalDetailsDialog';
import { LoadState } from '../shared/LoadState';
import type { ScreenProps } from '../shared/screenProps';
import { PlannerGrid } from './PlannerGrid';
import {
  reservationPrefill,
  shiftAnchor,
  visibleRows,
  windowDates,
  type PlannerSelection,
  type WindowLength,
} from './plannerModel';
import { PLANNER_PAGE_SIZE, usePlanner } from './usePlanner';

const LENGTHS: ReadonlyArray<[WindowLength, string]> = [
  ['week', 'Week'],
  ['two-weeks', 'Two weeks'],
  ['month', 'Month'],
];

/**
 * The availability planner: products by business day over a week, two weeks or a month, a page
 * of products at a time. Selected free days open New reservation for them; a booking's bar
 * opens its Rental details.
 */
export function PlannerScreen({ settings, refresh, refreshAll }: ScreenProps) {
  const { t, language } = useI18n();
  const { notify } = useToasts();
  const [length, setLength] = useState<WindowLength>('two-weeks');
  const [anchor, setAnchor] = useState(() => todayInZone());
  const [typed, setTyped] = useState('');
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(1);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const [selection, setSelection] = useState<PlannerSelection | null>(null);
  const [reserving, setReserving] = useState<ReservationPrefill | null>(null);
  const [openId, setOpenId] = useState<string | null>(null);

  const { first, count } = windowDates(anchor, length);
  const planner = usePlanner({ first, count, search, page }, refresh);
  const model = planner.value;
  const rows = useMemo(() => (model ? visibleRows(model, expanded) : []), [model, expanded]);
  const pages = Math.max(1, Math.ceil((model?.total ?? 0) / PLANNER_PAGE_SIZE));

  // The search goes to the backend after a pause in typing, from the first page.
  useEffect(() => {
    const wanted = typed.trim();
    if (wanted === search) return;
    const timer = setTimeout(() => {
      setSearch(wanted);
      setPage(1);
      setSelection(null);
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [typed, search]);

  const showWindow = (nextAnchor: string, nextLength: WindowLength) => {
    setAnchor(nextAnchor);
    setLength(nextLength);
    setSelection(null);
  };

  const turn = useCallback(
    (delta: number) => {
      const next = Math.min(Math.max(page + delta, 1), pages);
      if (next === page) return;
      setPage(next);
      setSelection(null);
    },
    [page, pages],
  );

  usePageKeys(turn);

  const toggle = useCallback((productKey: string) => {
    setExpanded((current) => {
      const next = new Set(current);
      if (!next.delete(productKey)) next.add(productKey);
      return next;
    });
    // Days selected on an asset row go with the row when its product folds.
    setSelection((current) => (current?.rowKey.startsWith(`${productKey}/`) ? null : current));
  }, []);

  const reserve = useCallback(
    (chosen: PlannerSelection) => {
      const row = rows.find((candidate) => candidate.key === chosen.rowKey);
      if (!model || !row) return;
      setSelection(chosen);
      setReserving(reservationPrefill(row, model.days, chosen, businessClock().timezone));
    },
    [model, rows],
  );

  const openBooking = useCallback((bookingId: string) => setOpenId(bookingId), []);

  const days = model?.days;
  const period = days
    ? `${formatDate(days[0].start)} – ${formatDate(days[days.length - 1].start)}`
    : '';

  return (
    <div className="screen planner" data-testid="planner">
      <div className="page-actions">
        <div className="planner-window">
          <div className="view-switch" role="group" aria-label={t('Planner period')}>
            {LENGTHS.map(([value, label]) => (
              <button
                key={value}
                type="button"
                className={`button${length === value ? ' active' : ''}`}
                aria-pressed={length === value}
                onClick={() => showWindow(anchor, value)}
              >
                {t(label)}
              </button>
            ))}
          </div>
          <div className="planner-steps">
            <button
              type="button"
              className="icon-button"
              onClick={() => showWindow(shiftAnchor(anchor, length, -1), length)}
              aria-label={t('Previous period')}
              title={t('Previous period')}
            >
              <ChevronLeft size={16} />
            </button>
            <button
              type="button"
              className="button"
              onClick={() => showWindow(todayInZone(), length)}
            >
              {t('Today')}
            </button>
            <button
              type="button"
              className="icon-button"
              onClick={() => showWindow(shiftAnchor(anchor, length, 1), length)}
              aria-label={t('Next period')}
              title={t('Next period')}
            >
              <ChevronRight size={16} />
            </button>
          </div>
          <strong className="planner-period" data-testid="planner-period">
            {period}
          </strong>
        </div>
        <div className="planner-commands">
          <button
            type="button"
            className="button"
            disabled={!selection}
            onClick={() => selection && reserve(selection)}
            title="Enter"
            data-testid="reserve-selection"
          >
            <CalendarPlus size={15} aria-hidden /> {t('Reserve selection')}
          </button>
          <NewReservationButton onCreated={refreshAll} />
        </div>
      </div>
      <section className="record-table card planner-card" aria-busy={planner.loading}>
        <div className="table-toolbar">
          <SearchBox value={typed} label={t('Search products…')} onChange={setTyped} />
          <div className="table-actions">
            <span className="planner-hint muted">
              {t('Click or drag across free days to reserve them.')}
            </span>
            {model && (
              <span className="record-count" data-testid="record-count">
                {countText(model.total, 'products', language)}
              </span>
            )}
          </div>
        </div>
        <LoadState error={planner.error} waiting={!model} onRetry={planner.reload} />
        {model &&
          (model.products.length === 0 ? (
            <div className="empty-state">
              <span className="empty-icon">
                <Inbox size={26} aria-hidden />
              </span>
              <h3>{t('No products to plan')}</h3>
            </div>
          ) : (
            <PlannerGrid
              model={model}
              rows={rows}
              expanded={expanded}
              selection={selection}
              onToggle={toggle}
              onSelect={setSelection}
              onReserve={reserve}
              onOpenBooking={openBooking}
            />
          ))}
        <footer className="table-footer">
          <span data-testid="page-indicator">
            {t('Page')} {page} {t('of')} {pages}
          </span>
          {planner.loading && <Spinner />}
          <Pager page={page} pages={pages} turn={turn} />
        </footer>
      </section>
      {reserving && (
        <NewReservationDialog
          prefill={reserving}
          onClose={() => setReserving(null)}
          onCreated={() => {
            setReserving(null);
            setSelection(null);
            refreshAll();
            notify(t('Reservation created'));
          }}
        />
      )}
      {openId && (
        <RentalDetailsDialog
          id={openId}
          settings={settings}
          onChanged={refreshAll}
          onClose={() => setOpenId(null)}
        />
      )}
    </div>
  );
}
