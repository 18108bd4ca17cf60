import {
  AlertTriangle,
  Banknote,
  CalendarClock,
  PackageCheck,
  Repeat,
  RotateCcw,
  Wallet,
} from 'lucide-react';
import { Suspense, useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import type { Row } from '../../gateway/actions';
import type { Dashboard } from '../../gateway/adminActions';
import { gateway } from '../../gateway/gateway';
import { formatMoney } from '../../lib/amount';
import { lazyComponent } from '../../lib/lazyComponent';
import { businessClock } from '../../lib/datetime';
import { textField } from '../../lib/records';
import { canWorkBookings } from '../../lib/roles';
import { useLoad } from '../../lib/useLoad';
import { useI18n } from '../../lib/useI18n';
import { Alert } from '../../widgets/Alert';
import { DateTimeInput } from '../../widgets/DateTimeInput';
import { RecordTable } from '../../widgets/RecordTable';
import { Spinner } from '../../widgets/Spinner';
import { bookingColumns } from '../rentals/BookingsScreen';
import { isWholeDate } from '../rentals/DaySheetView';
import { NewReservationButton } from '../rentals/NewReservationDialog';
import { RentalDetailsDialog } from '../rentals/RentalDetailsDialog';
import { defaultRevenueRange, periodBounds, type DateRange } from '../reports/period';
import { currencyOf, type ScreenProps } from '../shared/screenProps';
import { handAngles, rentedShare, untilNextMinute, zoneTime } from './overviewModel';
import '../../styles/desk.css';

// The chart library is large: it arrives in its own chunk while the figures already show.
const RevenueChart = lazyComponent(() => import('./RevenueChart').then((m) => m.RevenueChart));

/** The business overview: today's desk, the money, the stock and the latest reservations. */
export function OverviewScreen({ user, settings, refresh, refreshAll, openSection }: ScreenProps) {
  const { t } = useI18n();
  const zone = typeof settings.timezone === 'string' ? settings.timezone : businessClock().timezone;
  const currency = currencyOf(settings);
  const [range, setRange] = useState<DateRange>(() => defaultRevenueRange(zone));
  const [openId, setOpenId] = useState<string | null>(null);

  const load = useCallback(
    () => gateway.execute('dashboard', periodBounds(range, zone)),
    [range, zone],
  );
  const dashboard = useLoad(load, refresh);
  const figures = dashboard.error ? undefined : dashboard.value;

  return (
    <div className="screen overview" data-testid="overview">
      <div className="page-actions overview-actions">
        <label className="field inline-field">
          <span>{t('Revenue from')}</span>
          <DateTimeInput
            value={range.from}
            withTime={false}
            onChange={(from) => isWholeDate(from) && setRange({ ...range, from })}
            testId="revenue-from"
          />
        </label>
        <label className="field inline-field">
          <span>{t('Revenue to')}</span>
          <DateTimeInput
            value={range.through}
            withTime={false}
            onChange={(through) => isWholeDate(through) && setRange({ ...range, through })}
            testId="revenue-to"
          />
        </label>
        {canWorkBookings(user.role) && <NewReservationButton onCreated={refreshAll} />}
      </div>
      {dashboard.error && (
        <Alert
          action={
            <button
              type="button"
              className="button"
              onClick={() => setRange(defaultRevenueRange(zone))}
            >
              <RotateCcw size={15} aria-hidden /> {t('Reset date filters')}
            </button>
          }
        >
          {dashboard.error}
        </Alert>
      )}
      {!figures && !dashboard.error && (
        <div className="card loading-card">
          <Spinner label={t('Loading your business overview…')} />
        </div>
      )}
      {figures && (
        <OverviewFigures
          figures={figures}
          zone={zone}
          currency={currency}
          onOpenBooking={(row) => setOpenId(textField(row, 'id'))}
          onOpenDay={(bucket) => openSection('Returns', { view: 'daysheet', bucket })}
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

/** The day sheet's buckets the overview's counts open. */
type DayBucket = 'returns' | 'overdue';

function OverviewFigures({
  figures,
  zone,
  currency,
  onOpenBooking,
  onOpenDay,
}: {
  figures: Dashboard;
  zone: string;
  currency: string;
  onOpenBooking: (row: Row) => void;
  onOpenDay: (bucket: DayBucket) => void;
}) {
  const { t } = useI18n();
  const money = (minor: number) => formatMoney(minor, currency);
  return (
    <>
      <DailyBanner figures={figures} zone={zone} onOpenDay={onOpenDay} />
      <div className="stat-grid">
        <StatCard
          icon={<Banknote size={18} aria-hidden />}
          label={t('Total rental revenue')}
          value={money(figures.revenue)}
          note={`${money(figures.month_revenue)} this month`}
          testId="card-revenue"
        />
        <StatCard
          icon={<Repeat size={18} aria-hidden />}
          label={t('Active rentals')}
          value={String(figures.active)}
          note={`${figures.returns_today} expected back today`}
          onNote={() => onOpenDay('returns')}
          testId="card-active"
        />
        <StatCard
          icon={<PackageCheck size={18} aria-hidden />}
          label={t('Available inventory')}
          value={String(figures.available)}
          note={`Of ${figures.total_stock} total units`}
          testId="card-available"
        />
        <StatCard
          icon={<AlertTriangle size={18} aria-hidden />}
          label={t('Outstanding balances')}
          value={money(figures.outstanding)}
          note={`${figures.overdue} overdue rentals`}
          onNote={() => onOpenDay('overdue')}
          testId="card-outstanding"
        />
      </div>
      <div className="overview-grid">
        <RevenuePanel figures={figures} currency={currency} />
        <div className="overview-side">
          <InventoryRing figures={figures} />
          <StatCard
            icon={<Wallet size={18} aria-hidden />}
            label={t("Today's revenue")}
            value={money(figures.today_revenue)}
            testId="card-today"
          />
          <StatCard
            icon={<CalendarClock size={18} aria-hidden />}
            label={t('Deposits awaiting settlement')}
            value={money(figures.deposits)}
            testId="card-deposits"
          />
        </div>
      </div>
      <section className="card overview-panel" data-testid="recent-reservations">
        <header className="panel-head">
          <h2>{t('Recent reservations')}</h2>
          <p className="muted">{t('Select a reservation to manage it')}</p>
        </header>
        <RecentBookings rows={figures.recent_bookings} currency={currency} onOpen={onOpenBooking} />
      </section>
    </>
  );
}

function StatCard({
  icon,
  label,
  value,
  note,
  onNote,
  testId,
}: {
  icon: ReactNode;
  label: string;
  value: string;
  note?: string;
  /** Makes the note a link to the records it counts. */
  onNote?: () => void;
  testId: string;
}) {
  return (
    <section className="card stat-card" data-testid={testId}>
      <p className="stat-label">
        {icon} {label}
      </p>
      <p className="stat-value">{value}</p>
      {note && (
        <p className="stat-note">
          {onNote ? (
            <button type="button" className="count-link" onClick={onNote}>
              {note}
            </button>
          ) : (
            note
          )}
        </p>
      )}
    </section>
  );
}

/** Now, redrawn on every minute boundary and whenever the window is shown again. */
function useMinuteClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    let timer = setTimeout(function tick() {
      setNow(Date.now());
      timer = setTimeout(tick, untilNextMinute(Date.now()));
    }, untilNextMinute(Date.now()));
    const onVisible = () => {
      if (document.visibilityState === 'visible') setNow(Date.now());
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      clearTimeout(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, []);
  return now;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

function DailyBanner({
  figures,
  zone,
  onOpenDay,
}: {
  figures: Dashboard;
  zone: string;
  onOpenDay: (bucket: DayBucket) => void;
}) {
  const { t } = useI18n();
  const now = useMinuteClock();
  const time = zoneTime(zone, now);
  const angles = handAngles(time.hour, time.minute);
  const label = `${pad2(time.hour)}:${pad2(time.minute)} ${zone}`;
  return (
    <section className="card daily-banner" data-testid="daily-banner">
      <div className="banner-text">
        <p className="eyebrow">{t('Daily workspace')}</p>
        <h2>{time.dayLine}</h2>
        <p data-testid="banner-counts">
          <button
            type="button"
            className="count-link"
            onClick={() => onOpenDay('returns')}
            data-testid="open-due-today"
          >
            {`${figures.returns_today} due back today`}
          </button>
          {` · ${figures.upcoming} upcoming reservations · `}
          <button
            type="button"
            className="count-link"
            onClick={() => onOpenDay('overdue')}
            data-testid="open-overdue"
          >
            {`${figures.overdue} overdue rentals`}
          </button>
        </p>
      </div>
      <figure className="zone-clock" aria-label={label}>
        <svg viewBox="0 0 100 100" role="img" aria-hidden>
          <circle cx="50" cy="50" r="46" className="clock-face" />
          {Array.from({ length: 12 }, (_, i) => (
            <line
              key={i}
              x1="50"
              y1="8"
              x2="50"
              y2={i % 3 === 0 ? 15 : 12}
              className="clock-tick"
              transform={`rotate(${i * 30} 50 50)`}
            />
          ))}
          <line
            x1="50"
            y1="50"
            x2="50"
            y2="27"
            className="clock-hour"
            transform={`rotate(${angles.hour} 50 50)`}
          />
          <line
            x1="50"
            y1="50"
            x2="50"
            y2="16"
            className="clock-minute"
            transform={`rotate(${angles.minute} 50 50)`}
          />
          <circle cx="50" cy="50" r="3" className="clock-pin" />
        </svg>
        <figcaption data-testid="clock-label">{label}</figcaption>
      </figure>
    </section>
  );
}

function RevenuePanel({ figures, currency }: { figures: Dashboard; currency: string }) {
  const { t } = useI18n();
  return (
    <section className="card overview-panel revenue-panel" data-testid="revenue-overview">
      <header className="panel-head">
        <h2>{t('Revenue overview')}</h2>
        <p className="muted">{t('Net rental receipts · excludes refundable deposits')}</p>
      </header>
      <p className="stat-value" data-testid="period-revenue">
        {formatMoney(figures.period_revenue, currency)}
      </p>
      {figures.trend.length === 0 ? (
        <p className="muted empty-trend">
          {t('Your revenue story starts with your first payment.')}
        </p>
      ) : (
        <div className="trend-chart" data-testid="revenue-chart">
          <Suspense fallback={<Spinner />}>
            <RevenueChart trend={figures.trend} currency={currency} />
          </Suspense>
        </div>
      )}
    </section>
  );
}

function InventoryRing({ figures }: { figures: Dashboard }) {
  const { t } = useI18n();
  const share = rentedShare(figures.rented, figures.total_stock);
  const radius = 42;
  const circumference = 2 * Math.PI * radius;
  const keys: Array<[string, number, string]> = [
    [t('Available'), figures.available, 'key-available'],
    [t('On rental'), figures.rented, 'key-rented'],
    [t('Maintenance'), figures.maintenance, 'key-maintenance'],
    [t('Upcoming reservations'), figures.upcoming, 'key-upcoming'],
  ];
  return (
    <section className="card overview-panel" data-testid="inventory-snapshot">
      <header className="panel-head">
        <h2>{t('Inventory snapshot')}</h2>
        <p className="muted">{t('Live stock allocation')}</p>
      </header>
      <div className="ring-row">
        <div className="inventory-ring">
          <svg viewBox="0 0 100 100" aria-hidden>
            <circle cx="50" cy="50" r={radius} className="ring-track" />
            {share > 0 && (
              <circle
                cx="50"
                cy="50"
                r={radius}
                className="ring-fill"
                strokeDasharray={`${share * circumference} ${circumference}`}
                transform="rotate(-90 50 50)"
              />
            )}
          </svg>
          <div className="ring-label">
            <strong data-testid="ring-percent">{Math.round(share * 100)}%</strong>
            <span>{t('on rental')}</span>
          </div>
        </div>
        <ul className="ring-keys">
          {keys.map(([label, value, className]) => (
            <li key={className} className={className}>
              <span className="key-dot" aria-hidden />
              <span>{label}</span>
              <strong>{value}</strong>
            </li>
          ))}
        </ul>
      </div>
    </section>
  );
}

function RecentBookings({
  rows,
  currency,
  onOpen,
}: {
  rows: Row[];
  currency: string;
  onOpen: (row: Row) => void;
}) {
  const { t } = useI18n();
  const columns = useMemo(() => bookingColumns(currency), [currency]);
  return (
    <RecordTable
      rows={rows}
      columns={columns}
      onOpen={onOpen}
      emptyTitle={t('No reservations to display')}
    />
  );
}
