import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { BusinessSettings, Row, SignedInUser } from '../gateway/actions';
import { errorText } from '../gateway/gateway';
import { drawsWindowFrame } from '../gateway/native';
import { toggleTheme } from '../lib/theme';
import { useI18n } from '../lib/useI18n';
import { ListScreen } from '../screens/sections/ListScreen';
import { OverviewScreen } from '../screens/sections/OverviewScreen';
import { SettingsSummary } from '../screens/sections/SettingsSummary';
import { isDialogOpen } from '../widgets/Modal';
import { useToasts } from '../widgets/Toast';
import { exportRowsAsCsv } from './exportRows';
import { GuidedTour } from './GuidedTour';
import { NotificationsStrip } from './NotificationsStrip';
import { PathPickerHost } from './PathPickerHost';
import { CALENDAR_SECTIONS, findSection, sectionsFor, type SectionKey } from './sections';
import { isEditable, matchShortcut } from './shortcuts';
import { ShortcutsDialog } from './ShortcutsDialog';
import { Sidebar } from './Sidebar';
import { TopBar } from './TopBar';
import { guideSeenKey, tourSteps } from './tourSteps';
import { UpdatesDialog } from './UpdatesDialog';
import { WindowStrip } from './WindowStrip';

const IDLE_LOCK_MS = 1_800_000;

interface WorkspaceProps {
  user: SignedInUser;
  settings: BusinessSettings;
  reloadSettings: () => Promise<void>;
  onLock: () => void;
  onSignOut: () => Promise<void>;
}

type Dialog = 'shortcuts' | 'tour' | 'updates' | null;

function useIdleLock(onLock: () => void) {
  useEffect(() => {
    let timer = setTimeout(onLock, IDLE_LOCK_MS);
    const reset = () => {
      clearTimeout(timer);
      timer = setTimeout(onLock, IDLE_LOCK_MS);
    };
    window.addEventListener('pointerdown', reset, true);
    window.addEventListener('keydown', reset, true);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('pointerdown', reset, true);
      window.removeEventListener('keydown', reset, true);
    };
  }, [onLock]);
}

/** Offers the tour once per user on this computer. */
function takeFirstVisit(userId: string): boolean {
  try {
    if (localStorage.getItem(guideSeenKey(userId)) === '1') return false;
    localStorage.setItem(guideSeenKey(userId), '1');
    return true;
  } catch {
    return false;
  }
}

export function Workspace({ user, settings, reloadSettings, onLock, onSignOut }: WorkspaceProps) {
  const { t } = useI18n();
  const { notify, notices } = useToasts();
  const sections = useMemo(() => sectionsFor(user.role), [user.role]);
  const [page, setPage] = useState<SectionKey>('Dashboard');
  const [refresh, setRefresh] = useState(0);
  const [dialog, setDialog] = useState<Dialog>(() => (takeFirstVisit(user.id) ? 'tour' : null));
  const [drawerOpen, setDrawerOpen] = useState(false);
  const rowsOnScreen = useRef<readonly Row[]>([]);

  useIdleLock(onLock);

  const section = findSection(page);
  const businessName = (settings.business_name ?? '').trim();
  const pageTitle = page === 'Dashboard' ? t('Rental overview') : t(page);

  const open = useCallback((key: SectionKey) => {
    rowsOnScreen.current = [];
    setPage(key);
  }, []);

  const refreshAll = useCallback(() => setRefresh((n) => n + 1), []);

  // The settings are re-read with every refresh; a failure is reported, the old ones stay.
  const firstRefresh = useRef(true);
  useEffect(() => {
    if (firstRefresh.current) {
      firstRefresh.current = false;
      return;
    }
    reloadSettings().catch((error) => notify(errorText(error), 'error'));
  }, [refresh, reloadSettings, notify]);

  const exportPage = useCallback(async () => {
    if (!section.list) return;
    try {
      if (await exportRowsAsCsv(page, rowsOnScreen.current)) notify(t('Export saved'));
    } catch (error) {
      notify(errorText(error), 'error');
    }
  }, [page, section.list, notify, t]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = matchShortcut(
        {
          key: event.key,
          code: event.code,
          altKey: event.altKey,
          ctrlKey: event.ctrlKey,
          shiftKey: event.shiftKey,
          metaKey: event.metaKey,
          altGraph: event.getModifierState?.('AltGraph') ?? false,
        },
        { sections, dialogOpen: isDialogOpen(), editableFocus: isEditable(document.activeElement) },
      );
      if (!action) return;
      event.preventDefault();
      switch (action.type) {
        case 'section':
          open(action.key);
          break;
        case 'export':
          void exportPage();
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
        case 'new':
        case 'import':
          // The sections' own screens register these when they offer them.
          break;
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [sections, page, open, exportPage, refreshAll, onLock]);

  let screen;
  if (page === 'Dashboard') {
    screen = (
      <OverviewScreen
        sections={sections.filter((s) => s.key !== 'Dashboard').map((s) => s.key)}
        onOpen={open}
      />
    );
  } else if (page === 'Settings') {
    screen = <SettingsSummary settings={settings} />;
  } else if (section.list) {
    screen = (
      <ListScreen
        key={page}
        kind={section.list.kind}
        statuses={section.list.statuses}
        refresh={refresh}
        onRetry={refreshAll}
        onRows={(rows) => {
          rowsOnScreen.current = rows;
        }}
        onExport={() => void exportPage()}
        withScanner={page === 'Inventory'}
        currency={typeof settings.currency === 'string' ? settings.currency : 'LKR'}
      />
    );
  } else if (page === 'Backup and restore') {
    screen = (
      <ListScreen
        key={page}
        kind="backups"
        refresh={refresh}
        onRetry={refreshAll}
        onRows={(rows) => {
          rowsOnScreen.current = rows;
        }}
        currency="LKR"
      />
    );
  } else {
    screen = <OverviewScreen sections={[]} onOpen={open} />;
  }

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
        />
        <main className="main-column">
          <TopBar
            businessName={businessName}
            pageTitle={pageTitle}
            onShortcuts={() => setDialog('shortcuts')}
            onGuide={() => setDialog('tour')}
          />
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
            {screen}
          </div>
          <footer className="app-footer">
            <span>{t('Korvel Rental · Local workspace')}</span>
            <span>{t('SQLite · All changes saved on this device')}</span>
          </footer>
        </main>
      </div>
      {dialog === 'shortcuts' && (
        <ShortcutsDialog sections={sections} onClose={() => setDialog(null)} />
      )}
      {dialog === 'updates' && <UpdatesDialog onClose={() => setDialog(null)} />}
      {dialog === 'tour' && (
        <GuidedTour
          steps={tourSteps(user.role)}
          onOpenSection={open}
          onClose={() => setDialog(null)}
        />
      )}
      <PathPickerHost />
    </div>
  );
}
