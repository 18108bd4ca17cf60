import { LogOut, Minus, Square, X } from 'lucide-react';
import type { SignedInUser } from '../gateway/actions';
import { drawsWindowFrame, windowControls, type ResizeDirection } from '../gateway/native';
import { useI18n } from '../lib/useI18n';
import { Avatar } from '../widgets/Avatar';
import { BrandMark } from '../widgets/BrandMark';

const EDGES: readonly ResizeDirection[] = [
  'North',
  'South',
  'East',
  'West',
  'NorthEast',
  'NorthWest',
  'SouthEast',
  'SouthWest',
];

/** The drawn title strip: drag region, account widget and, in the desktop window, its buttons. */
export function WindowStrip({
  user,
  onSignOut,
}: {
  user: SignedInUser | null;
  onSignOut?: () => void;
}) {
  const { t } = useI18n();
  const desktop = drawsWindowFrame();
  return (
    <>
      <div
        className="window-strip"
        data-drag-region
        onMouseDown={(event) => {
          if (desktop && event.button === 0 && event.target === event.currentTarget)
            windowControls.startDrag();
        }}
        onDoubleClick={(event) => {
          if (desktop && event.target === event.currentTarget) windowControls.toggleMaximize();
        }}
      >
        <div className="window-title" aria-hidden>
          <BrandMark size={16} />
          <span>Korvel Rental</span>
        </div>
        <div className="window-account">
          {user && onSignOut && (
            <button
              type="button"
              className="account-button"
              onClick={onSignOut}
              title={t('Sign out')}
              data-testid="sign-out"
            >
              <Avatar name={user.name} email={user.email} picture={user.picture} size={20} />
              <span className="account-name">{user.name}</span>
              <LogOut size={14} aria-hidden />
              <span>{t('Sign out')}</span>
            </button>
          )}
        </div>
        {desktop && (
          <div className="window-controls" role="group" aria-label={t('Window controls')}>
            <button
              type="button"
              onClick={windowControls.minimize}
              aria-label={t('Minimize')}
              title={t('Minimize')}
            >
              <Minus size={15} />
            </button>
            <button
              type="button"
              onClick={windowControls.toggleMaximize}
              aria-label={t('Maximize or restore')}
              title={t('Maximize or restore')}
            >
              <Square size={12} />
            </button>
            <button
              type="button"
              className="close"
              onClick={windowControls.close}
              aria-label={t('Close')}
              title={t('Close')}
            >
              <X size={16} />
            </button>
          </div>
        )}
      </div>
      {desktop &&
        EDGES.map((edge) => (
          <div
            key={edge}
            className={`resize-edge resize-${edge}`}
            aria-hidden
            onMouseDown={(event) => {
              if (event.button === 0) {
                event.preventDefault();
                windowControls.startResize(edge);
              }
            }}
          />
        ))}
    </>
  );
}
