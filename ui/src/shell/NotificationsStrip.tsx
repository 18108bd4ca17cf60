import { Bell, ChevronDown, ChevronUp } from 'lucide-react';
import { useRef } from 'react';
import { gateway } from '../gateway/gateway';
import { formatDateTime } from '../lib/datetime';
import { useI18n } from '../lib/useI18n';
import { useLoad } from '../lib/useLoad';
import type { Notice } from '../widgets/Toast';

interface NotificationsStripProps {
  notices: readonly Notice[];
  refreshCounter: number;
  open: boolean;
  onToggle: (open: boolean) => void;
  onViewReservations: () => void;
}

const DRAG_THRESHOLD_PX = 20;

const loadPendingCount = async () => Number(await gateway.execute('booking.pending_count')) || 0;

export function NotificationsStrip({
  notices,
  refreshCounter,
  open,
  onToggle,
  onViewReservations,
}: NotificationsStripProps) {
  const { t } = useI18n();
  // Re-read on every refresh and whenever the drawer opens or closes.
  const pending = useLoad(loadPendingCount, `${refreshCounter}:${open}`);
  const dragStart = useRef<number | null>(null);
  const dragged = useRef(false);

  const failed = pending.error !== '';
  const awaiting = failed ? 0 : (pending.value ?? 0);
  const count = notices.length + (awaiting > 0 ? 1 : 0);
  const summary =
    awaiting > 0
      ? `${awaiting} ${t('awaiting confirmation')}`
      : failed
        ? t('Status unavailable')
        : pending.value === undefined
          ? t('Checking reservations')
          : notices.length > 0
            ? t('Recent activity')
            : t('All caught up');

  return (
    <section className={`notifications${open ? ' open' : ''}`} data-testid="notifications">
      <button
        type="button"
        className="notifications-toggle"
        aria-expanded={open}
        onClick={() => {
          if (dragged.current) {
            dragged.current = false;
            return;
          }
          onToggle(!open);
        }}
        onPointerDown={(event) => {
          dragStart.current = event.clientY;
          dragged.current = false;
        }}
        onPointerUp={(event) => {
          if (dragStart.current === null) return;
          const distance = event.clientY - dragStart.current;
          dragStart.current = null;
          if (Math.abs(distance) >= DRAG_THRESHOLD_PX) {
            dragged.current = true;
            onToggle(distance > 0);
          }
        }}
        title="Alt+J"
      >
        <Bell size={16} aria-hidden />
        <span className="notifications-label">{t('Notifications')}</span>
        <span
          className={`count-badge${count > 0 ? ' active' : ''}`}
          data-testid="notification-count"
        >
          {count}
        </span>
        <span className="notifications-summary">{summary}</span>
        {open ? <ChevronUp size={16} aria-hidden /> : <ChevronDown size={16} aria-hidden />}
      </button>
      {open && (
        <div className="notifications-drawer">
          {awaiting > 0 && (
            <div className="notice-item notice-pending">
              <span>
                {awaiting} {awaiting > 1 ? t('reservations await') : t('reservation awaits')}{' '}
                {t('confirmation')}
              </span>
              <button type="button" className="link-button" onClick={onViewReservations}>
                {t('View reservations')}
              </button>
            </div>
          )}
          {notices.map((notice) => (
            <div key={notice.id} className="notice-item">
              <span>{notice.text}</span>
              <time className="muted">{formatDateTime(Math.floor(notice.at / 1000))}</time>
            </div>
          ))}
          {awaiting === 0 && notices.length === 0 && (
            <p className="muted">
              {failed
                ? t('Reservation status could not be loaded. Reopen the drawer to retry.')
                : t('No pending reservations or recent activity.')}
            </p>
          )}
        </div>
      )}
    </section>
  );
}
