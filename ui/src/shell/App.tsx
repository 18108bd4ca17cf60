import { Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { LogOut, MonitorX, RotateCw } from 'lucide-react';
import type { BusinessSettings, SignedInUser, StartupAnswer } from '../gateway/actions';
import type { FailureKind } from '../gateway/bridgeContract';
import { errorText, failureKind, gateway } from '../gateway/gateway';
import { drawsWindowFrame } from '../gateway/native';
import { chooseLanguage, hasStoredLanguage } from '../lib/i18n';
import { setBusinessClock } from '../lib/datetime';
import { rememberDesk } from '../lib/deskOfHost';
import { applyStoredTextSize } from '../lib/preferences';
import { useI18n } from '../lib/useI18n';
import { useLoad } from '../lib/useLoad';
import { Alert } from '../widgets/Alert';
import { BrandMark } from '../widgets/BrandMark';
import { ConfirmDialog } from '../widgets/ConfirmDialog';
import { Spinner } from '../widgets/Spinner';
import { useToasts } from '../widgets/Toast';
import { lazyComponent } from '../lib/lazyComponent';
import { StartupCard } from './StartupCard';
import { WindowStrip } from './WindowStrip';

// The first script holds only this start-up path; sign-in, setup and the workspace each arrive in
// their own chunk once the startup call says which one is needed.
const SignInScreen = lazyComponent(() =>
  import('../screens/signin/SignInScreen').then((m) => m.SignInScreen),
);
const SetupFlow = lazyComponent(() =>
  import('../screens/setup/SetupFlow').then((m) => m.SetupFlow),
);
const loadWorkspace = () => import('./Workspace').then((m) => m.Workspace);
const Workspace = lazyComponent(loadWorkspace);

type Phase =
  | { name: 'offline' }
  | { name: 'checking' }
  | { name: 'startup-error'; message: string; kind: FailureKind }
  | { name: 'setup' }
  | { name: 'signin' }
  | { name: 'workspace'; user: SignedInUser };

const isSignedIn = (value: SignedInUser | null): value is SignedInUser =>
  !!value &&
  typeof value.token === 'string' &&
  value.token !== '' &&
  typeof value.id === 'string' &&
  value.id !== '';

// `firstStartup`: the startup call, when the page made it before rendering; the first start uses
// its answer, every later one (a retry) asks again.
export function App({ firstStartup }: { firstStartup?: Promise<StartupAnswer> }) {
  const { t } = useI18n();
  const earlyStartup = useRef(firstStartup);
  const { clearNotices } = useToasts();
  const [cardVisible, setCardVisible] = useState(true);
  const [phase, setPhase] = useState<Phase>(() =>
    gateway.bridgeKind ? { name: 'checking' } : { name: 'offline' },
  );

  const start = useCallback(async () => {
    setPhase({ name: 'checking' });
    let needsSetup: boolean;
    try {
      const pending = earlyStartup.current ?? gateway.execute('startup');
      earlyStartup.current = undefined;
      const answer = await pending;
      rememberDesk(answer.desk);
      needsSetup = answer.setup;
    } catch (error) {
      setPhase({ name: 'startup-error', message: errorText(error), kind: failureKind(error) });
      return;
    }
    if (needsSetup) {
      setPhase({ name: 'setup' });
      return;
    }
    try {
      const restored = await gateway.execute('session.restore');
      if (isSignedIn(restored)) {
        gateway.setToken(restored.token);
        setPhase({ name: 'workspace', user: restored });
        return;
      }
    } catch {
      // No remembered user: sign in by hand.
    }
    setPhase({ name: 'signin' });
  }, []);

  // The text size chosen on this computer holds from the first screen on.
  useEffect(() => applyStoredTextSize(), []);

  useEffect(() => {
    if (gateway.bridgeKind) void start();
  }, [start]);

  const enter = useCallback((user: SignedInUser) => {
    gateway.setToken(user.token);
    setPhase({ name: 'workspace', user });
  }, []);

  // Locking forgets everything on this side only; the backend session simply ages out.
  const lock = useCallback(() => {
    gateway.clearToken();
    clearNotices();
    setPhase({ name: 'signin' });
  }, [clearNotices]);

  const signOut = useCallback(async () => {
    await gateway.execute('logout').catch(() => undefined);
    lock();
  }, [lock]);

  // A desk the host removed is signed out by whichever call learns of it first, and the start
  // screen says why and offers to leave. Before the workspace, the screen whose call failed shows
  // the message itself.
  const inWorkspace = phase.name === 'workspace';
  useEffect(() => {
    if (!inWorkspace) return;
    return gateway.onFailure(({ kind, message }) => {
      if (kind !== 'revoked') return;
      gateway.clearToken();
      clearNotices();
      setPhase({ name: 'startup-error', message, kind });
    });
  }, [inWorkspace, clearNotices]);

  let content;
  switch (phase.name) {
    case 'offline':
      content = (
        <div className="center-screen">
          <div className="notice-card" data-testid="offline-notice">
            <MonitorX size={36} aria-hidden />
            <h1>{t('This is an offline desktop application.')}</h1>
            <p>
              {t(
                'Open Korvel Rental in the desktop application. Database access is available only through the secure native backend.',
              )}
            </p>
          </div>
        </div>
      );
      break;
    case 'checking':
      content = <OpeningCard />;
      break;
    case 'startup-error':
      content = (
        <StartupError
          message={phase.message}
          // Only a desk hears these: its host removed it, or cannot be found.
          mayLeave={phase.kind === 'revoked' || phase.kind === 'unreachable'}
          onRetry={() => void start()}
        />
      );
      break;
    case 'setup':
      content = (
        <SetupFlow
          onSignedIn={enter}
          onFinished={() => setPhase({ name: 'signin' })}
          onJoined={() => void start()}
        />
      );
      break;
    case 'signin':
      content = <SignInScreen onSignedIn={enter} />;
      break;
    case 'workspace':
      content = (
        <WorkspaceLoader
          key={phase.user.token}
          user={phase.user}
          onLock={lock}
          onSignOut={signOut}
        />
      );
      break;
  }

  // The desktop window has no system frame: the screens before the workspace draw the strip too,
  // so the window can be moved, resized and closed before anyone signs in.
  const framed = phase.name !== 'workspace' && drawsWindowFrame();
  const screen = <Suspense fallback={<OpeningCard />}>{content}</Suspense>;
  return (
    <>
      {framed ? (
        <div className="app-frame desktop">
          <WindowStrip user={null} />
          <div className="frame-screen">{screen}</div>
        </div>
      ) : (
        screen
      )}
      {cardVisible && <StartupCard onDone={() => setCardVisible(false)} />}
    </>
  );
}

/** Why the workspace cannot open; a desk cut off from its host may leave it and start afresh. */
function StartupError({
  message,
  mayLeave,
  onRetry,
}: {
  message: string;
  mayLeave: boolean;
  onRetry: () => void;
}) {
  const { t } = useI18n();
  const [leaving, setLeaving] = useState(false);
  return (
    <div className="center-screen">
      <div className="notice-card" data-testid="startup-error">
        <BrandMark size={40} />
        <Alert>{message}</Alert>
        <div className="button-row">
          <button type="button" className="button button-primary" onClick={onRetry}>
            <RotateCw size={16} aria-hidden /> {t('Retry')}
          </button>
          {mayLeave && (
            <button type="button" className="button" onClick={() => setLeaving(true)}>
              <LogOut size={16} aria-hidden /> {t('Leave this workspace')}
            </button>
          )}
        </div>
      </div>
      {leaving && (
        <ConfirmDialog
          title={t('Leave this workspace')}
          message={t(
            'This computer forgets the host and becomes a new installation: you can then join a workspace again with a new pairing code, or create one. Nothing in the workspace is changed.',
          )}
          confirmLabel={t('Leave this workspace')}
          onConfirm={async () => {
            await gateway.deskCommand('desk_leave', {});
            setLeaving(false);
            onRetry();
          }}
          onCancel={() => setLeaving(false)}
          testId="leave-workspace-dialog"
        />
      )}
    </div>
  );
}

/** What shows while the backend answers the startup call or the next screen's chunk arrives. */
function OpeningCard() {
  const { t } = useI18n();
  return (
    <div className="center-screen">
      <div className="notice-card">
        <BrandMark size={40} />
        <Spinner label={t('Opening your workspace…')} />
      </div>
    </div>
  );
}

/** Loads the settings, adopts zone, format and language, then shows the workspace. */
function WorkspaceLoader({
  user,
  onLock,
  onSignOut,
}: {
  user: SignedInUser;
  onLock: () => void;
  onSignOut: () => Promise<void>;
}) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const [refresh, setRefresh] = useState(0);
  const refreshAll = useCallback(() => setRefresh((n) => n + 1), []);
  // The settings are re-read with every refresh; a failed re-read is reported, the old ones stay.
  const settings = useLoad(loadSettings, refresh);
  // The workspace's chunk arrives while the settings load.
  useEffect(() => void loadWorkspace(), []);
  const { value, error } = settings;
  useEffect(() => {
    if (value && error) notify(error, 'error');
  }, [value, error, notify]);

  if (!value) {
    return (
      <div className="center-screen">
        <div className="notice-card">
          <BrandMark size={40} />
          {error ? (
            <>
              <Alert>{error}</Alert>
              <div className="button-row">
                <button type="button" className="button button-primary" onClick={settings.reload}>
                  {t('Retry')}
                </button>
                <button type="button" className="button" onClick={() => void onSignOut()}>
                  {t('Sign out')}
                </button>
              </div>
            </>
          ) : (
            <Spinner label={t('Loading business settings…')} />
          )}
        </div>
      </div>
    );
  }
  return (
    <Workspace
      user={user}
      settings={value}
      refresh={refresh}
      refreshAll={refreshAll}
      onLock={onLock}
      onSignOut={onSignOut}
    />
  );
}

async function loadSettings(): Promise<BusinessSettings> {
  const loaded = await gateway.execute('settings');
  setBusinessClock(loaded);
  if (!hasStoredLanguage() && typeof loaded.language === 'string' && loaded.language !== '') {
    chooseLanguage(loaded.language);
  }
  return loaded;
}
