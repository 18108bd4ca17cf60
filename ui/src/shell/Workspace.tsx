import { WifiOff } from 'lucide-react';
import { Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { LOCK_REQUEST_EVENT } from '../frame/lockEvent';
import { PageCommandsProvider, type PageCommand } from '../frame/pageCommands';
import {
  CALENDAR_SECTIONS,
  findSection,
  sectionsFor,
  type SectionIntent,
  type SectionKey,
} from '../frame/sections';
import type { ShortcutAction } from '../frame/shortcuts';
import { PrintHost } from '../documents/PrintHost';
import type { BusinessSettings, SignedInUser } from '../gateway/actions';
import { drawsWindowFrame } from '../gateway/native';
import { deskOfHost } from '../lib/deskOfHost';
import { RemoteChangesProvider } from '../lib/remoteChanges';
import { toggleTheme } from '../lib/theme';
import { useI18n } from '../lib/useI18n';
import { MyAccountDialog } from '../screens/account/MyAccountDialog';
import { Spinner } from '../widgets/Spinner';
import { useToasts } from '../widgets/Toast';
import { GuidedTour } from './GuidedTour';
import { NotificationsStrip } from './NotificationsStrip';
import { PathPickerHost } from './PathPickerHost';
import { SCREENS } from './screens';
import { useChangeFeed } from './useChangeFeed';
import { ShortcutsDialog } from './ShortcutsDialog';
import { Sidebar } from './Sidebar';
import { TopBar } from './TopBar';
import { guideSeenKey, tourSteps } from './tourSteps';
import { UpdatesDialog } from './UpdatesDialog';
import { useIdleLock } from './useIdleLock';
import { useShortcuts } from './useShortcuts';
import { WindowStrip } from './WindowStrip';

interface WorkspaceProps {
  user: SignedInUser;
  settings: BusinessSettings;
  /** Every change reloads the current list, the settings and the notification count. */
  refresh: number;
  refreshAll: () => void;
  onLock: () => void;
  onSignOut: () => Promise<void>;
}

type Dialog = 'shortcuts' | 'tour' | 'updates' | 'account' | null;

/** Whether this user has not yet been offered the tour on this computer. */
function isFirstVisit(userId: string): boolean {
  try {
    return localStorage.getItem(guideSeenKey(userId)) !== '1';
  } catch {
    return false;
  }
}

function markVisited(userId: string): void {
  try {
    localStorage.setItem(guideSeenKey(userId), '1');
  } catch {
    // Without storage the tour is simply offered again next time.
  }
}

export function Workspace({
  user,
  settings,
  refresh,
  refreshAll,
  onLock,
  onSignOut,
}: WorkspaceProps) {
  const { t } = useI18n();
  const { notices } = useToasts();
  const sections = useMemo(() => sectionsFor(user.role), [user.role]);
  const [page, setPage] = useState<SectionKey>('Dashboard');
  const [intent, setIntent] = useState<SectionIntent | undefined>(undefined);
  // A first render that suspends (a screen's chunk still loading) is thrown away and started
  // again, so the tour is marked as offered only once the workspace is on screen.
  const [dialog, setDialog] = useState<Dialog>(() => (isFirstVisit(user.id) ? 'tour' : null));
  useEffect(() => markVisited(user.id), [user.id]);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const pageCommands = useRef(new Map<PageCommand, () => void>());

  useIdleLock(onLock);
  const { hostReachable, remote } = useChangeFeed(refreshAll);
  const desk = deskOfHost();

  useEffect(() => {
    window.addEventListener(LOCK_REQUEST_EVENT, onLock);
    return () => window.removeEventListener(LOCK_REQUEST_EVENT, onLock);
  }, [onLock]);

  const section = findSection(page);
  const Screen = SCREENS[page];
  const businessName = (settings.business_name ?? '').trim();
  const pageTitle = page === 'Dashboard' ? t('Rental overview') : t(page);

  const open = useCallback((key: SectionKey, purpose?: SectionIntent) => {
    setPage(key);
    setIntent(purpose);
  }, []);

  useShortcuts(sections, (action: ShortcutAction) => {
    switch (action.type) {
      case 'section':
        open(action.key);
        break;
      case 'new':
      case 'import':
      case 'export':
        pageCommands.current.get(action.type)?.();
        break;
      case 'scanner':
        document.querySelector<HTMLInputElement>('[data-code-scanner]')?.focus();
        break;
      case 'toggle-view':
        if (CALENDAR_SECTIONS.includes(page)) window.dispatchEvent(new Event('toggle-view'));
        break;
      case 'theme':
        toggleTheme();
        break;
      case 'refresh':
        refreshAll();
        break;
      case 'notifications':
        window.dispatchEvent(new Event('toggle-notifications'));
        setDrawerOpen((current) => !current);
        break;
      case 'tour':
        setDialog('tour');
        break;
      case 'updates':
        setDialog('updates');
        break;
      case 'search':
        document.querySelector<HTMLInputElement>('[data-search-box]')?.focus();
        break;
      case 'shortcuts':
        setDialog('shortcuts');
        break;
      case 'lock':
        onLock();
        break;
    }
  });

  return (
    <div className={`app-frame${drawsWindowFrame() ? ' desktop' : ''}`} data-testid="workspace">
      <WindowStrip user={user} onSignOut={() => void onSignOut()} />
      <div className="frame-body">
        <Sidebar
          sections={sections}
          page={page}
          onOpen={open}
          user={user}
          settings={settings}
          onLock={onLock}
          onAccount={() => setDialog('account')}
        />
        <main className="main-column">
          <TopBar
            businessName={businessName}
            pageTitle={pageTitle}
            onShortcuts={() => setDialog('shortcuts')}
            onGuide={() => setDialog('tour')}
          />
          {!hostReachable && (
            <div className="frame-banner" role="alert" data-testid="host-unreachable">
              <WifiOff size={16} aria-hidden />
              {t('The host cannot be reached. Retrying…')}
            </div>
          )}
          <div className="page-scroll">
            <NotificationsStrip
              notices={notices}
              refreshCounter={refresh}
              open={drawerOpen}
              onToggle={setDrawerOpen}
              onViewReservations={() => {
                setDrawerOpen(false);
                open('Reservations');
              }}
            />
            <div className="page-heading">
              <p className="eyebrow">{businessName || t('KORVEL RENTAL')}</p>
              <h1 data-testid="page-title">{pageTitle}</h1>
              <p className="page-description">{t(`desc.${page}`)}</p>
            </div>
            <RemoteChangesProvider value={remote}>
              <PageCommandsProvider registry={pageCommands.current}>
                <Suspense fallback={<Spinner label={t('Loading…')} />}>
                  <Screen
                    key={page}
                    section={section}
                    sections={sections}
                    user={user}
                    settings={settings}
                    refresh={refresh}
                    refreshAll={refreshAll}
                    openSection={open}
                    intent={intent}
                  />
                </Suspense>
              </PageCommandsProvider>
            </RemoteChangesProvider>
          </div>
          <footer className="app-footer">
            {desk ? (
              <>
                <span title={`${t('This desk')}: ${desk.name}`} data-testid="desk-of-host">
                  {`${t('Korvel Rental · Desk of')} ${desk.host}`}
                </span>
                <span>{t('All changes saved on the host computer')}</span>
              </>
            ) : (
              <>
                <span>{t('Korvel Rental · Local workspace')}</span>
                <span>{t('SQLite · All changes saved on this device')}</span>
              </>
            )}
          </footer>
        </main>
      </div>
      {dialog === 'shortcuts' && (
        <ShortcutsDialog sections={sections} onClose={() => setDialog(null)} />
      )}
      {dialog === 'updates' && <UpdatesDialog onClose={() => setDialog(null)} />}
      {dialog === 'account' && <MyAccountDialog user={user} onClose={() => setDialog(null)} />}
      {dialog === 'tour' && (
        <GuidedTour
          steps={tourSteps(user.role)}
          onOpenSection={open}
          onClose={() => setDialog(null)}
        />
      )}
      <PathPickerHost />
      <PrintHost />
    </div>
  );
}
