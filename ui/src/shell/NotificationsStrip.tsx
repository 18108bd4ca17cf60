import { Bell, ChevronDown, ChevronUp } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { gateway } from '../gateway/gateway';
import { formatDateTime } from '../lib/datetime';
import { useI18n } from '../lib/useI18n';
import type { Notice } from '../widgets/Toast';

type Pending = { state: 'checking' } | { state: 'failed' } | { state: 'known'; count: number };

interface NotificationsStripProps {
  notices: readonly Notice[];
  refreshCounter: number;
  open: boolean;
  onToggle: (open: boolean) => void;
  onViewReservations: () => void;
}

const DRAG_THRESHOLD_PX = 20;

export function NotificationsStrip({
  notices,
  refreshCounter,
  open,
  onToggle,
  onViewReservations,
}: NotificationsStripProps) {
  const { t } = useI18n();
  const [pending, setPending] = useState<Pending>({ state: 'checking' });
  const dragStart = useRef<number | null>(null);
  const dragged = useRef(false);

  const load = useCallback(() => {
    let live = true;
    gateway
      .execute('booking.pending_count')
      .then((count) => live && setPending({ state: 'known', count: Number(count) || 0 }))
      .catch(() => live && setPending({ state: 'failed' }));
    return () => {
      live = false;
    };
  }, []);

  // Re-read on every refresh and whenever the drawer opens or closes.
  useEffect(() => load(), [load, refreshCounter, open]);

  const awaiting = pending.state === 'known' ? pending.count : 0;
  const count = notices.length + (awaiting > 0 ? 1 : 0);
  const summary =
    awaiting > 0
      ? `${awaiting} ${t('awaiting confirmation')}`
      : pending.state === 'failed'
        ? t('Status unavailable')
        : pending.state === 'checking'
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
              {pending.state === 'failed'
                ? t('Reservation status could not be loaded. Reopen the drawer to retry.')
                : t('No pending reservations or recent activity.')}
            </p>
          )}
        </div>
      )}
    </section>
  );
}
