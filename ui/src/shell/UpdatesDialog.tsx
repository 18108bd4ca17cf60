import { BadgeCheck, CircleCheck, CloudDownload, TriangleAlert } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { errorText, gateway } from '../gateway/gateway';
import { useI18n } from '../lib/useI18n';
import { Modal } from '../widgets/Modal';
import { Spinner } from '../widgets/Spinner';
import { useToasts } from '../widgets/Toast';

export const CLIENT_VERSION = '0.1.0';

type State =
  | { name: 'checking' }
  | { name: 'available'; version: string; notes: string | null }
  | { name: 'current'; checkedAt: Date }
  | { name: 'failed'; message: string };

export function UpdatesDialog({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const [state, setState] = useState<State>({ name: 'checking' });
  const [installing, setInstalling] = useState(false);

  const check = useCallback(async () => {
    setState({ name: 'checking' });
    try {
      const answer = await gateway.portalUpdate();
      if (answer.available) {
        setState({
          name: 'available',
          version: String(answer.version ?? ''),
          notes: answer.notes ?? null,
        });
      } else {
        setState({ name: 'current', checkedAt: new Date() });
        notify(t('Korvel Rental is up to date.'), 'info');
      }
    } catch (error) {
      setState({ name: 'failed', message: errorText(error) });
    }
  }, [notify, t]);

  useEffect(() => {
    void check();
    // Checks once on opening; "Check again" repeats it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const install = async (version: string) => {
    setInstalling(true);
    try {
      await gateway.portalUpdate(version);
      notify(t('Update downloaded and installed. Please restart Korvel Rental.'));
      onClose();
    } catch (error) {
      setState({ name: 'failed', message: errorText(error) });
    } finally {
      setInstalling(false);
    }
  };

  const time = (date: Date) =>
    `${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`;

  return (
    <Modal
      title={t('Software Updates')}
      onClose={onClose}
      closable={!installing}
      testId="updates-dialog"
      footer={
        <>
          <button
            type="button"
            className="button"
            onClick={() => void check()}
            disabled={installing}
          >
            {t('Check again')}
          </button>
          <button
            type="button"
            className="button button-primary"
            onClick={onClose}
            disabled={installing}
          >
            {t('Close')}
          </button>
        </>
      }
    >
      <div className="update-head">
        <CloudDownload size={28} aria-hidden />
        <div>
          <strong>Korvel Rental</strong>
          <p className="muted">
            {t('Current version: ')}v{CLIENT_VERSION}
            {t(' · Channel: Stable')}
          </p>
        </div>
        <span className="badge badge-green">
          <BadgeCheck size={13} aria-hidden /> {t('Minisign Verified')}
        </span>
      </div>
      {state.name === 'checking' && (
        <div className="update-state">
          <Spinner label={t('Checking for updates…')} />
          <p className="muted">{t('Querying Korvel release server')}</p>
        </div>
      )}
      {state.name === 'available' && (
        <div className="update-state">
          <h3>
            {t('New version available: v')}
            {state.version}
          </h3>
          {state.notes && <pre className="release-notes">{state.notes}</pre>}
          <p>
            {t(
              'Save your work and create a backup before installing. The updater will automatically verify signatures and update your installation.',
            )}
          </p>
          <button
            type="button"
            className="button button-primary"
            disabled={installing}
            onClick={() => void install(state.version)}
          >
            {installing ? t('Installing update…') : t('Download & Install Update')}
          </button>
        </div>
      )}
      {state.name === 'current' && (
        <div className="update-state">
          <h3>
            <CircleCheck size={18} aria-hidden /> {t('Korvel Rental is up to date')}
          </h3>
          <p>
            {t('You are currently running the latest stable version (v')}
            {CLIENT_VERSION}
            {t(').')}
            {t(' Checked today at ')}
            {time(state.checkedAt)}
          </p>
        </div>
      )}
      {state.name === 'failed' && (
        <div className="update-state update-error">
          <TriangleAlert size={18} aria-hidden />
          <div>
            <strong>{t('Update check error:')}</strong> <span>{state.message}</span>
          </div>
        </div>
      )}
    </Modal>
  );
}
