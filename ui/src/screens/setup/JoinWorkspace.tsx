import { ArrowLeft, Link2, Server } from 'lucide-react';
import { useCallback, useState, type FormEvent } from 'react';
import type { FoundHost, ProbedHost } from '../../gateway/sharingActions';
import { errorText, gateway } from '../../gateway/gateway';
import { readHostAddress, readPairingCode } from '../../lib/pairing';
import { useI18n } from '../../lib/useI18n';
import { useLoad } from '../../lib/useLoad';
import { Alert } from '../../widgets/Alert';
import { AuthLayout } from '../../widgets/AuthLayout';
import { Fingerprint } from '../../widgets/Fingerprint';
import { Spinner } from '../../widgets/Spinner';
import '../../styles/sharing.css';

interface JoinWorkspaceProps {
  onBack: () => void;
  /** This computer is now a desk of the host's workspace. */
  onJoined: () => void;
}

/**
 * Makes this computer a desk of a workspace another computer shares: find or type the host, check
 * its key's fingerprint against the one the host shows, then name the desk and enter the host's
 * one-time code. Everything typed stays through failures and going back.
 */
export function JoinWorkspace({ onBack, onJoined }: JoinWorkspaceProps) {
  const { t } = useI18n();
  const discover = useCallback(() => gateway.deskCommand('desk_discover', {}), []);
  const found = useLoad(discover);
  const [address, setAddress] = useState('');
  const [host, setHost] = useState<ProbedHost | null>(null);
  const [deskName, setDeskName] = useState('');
  const [code, setCode] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);

  const probe = async (typed: string) => {
    if (busy) return;
    const chosen = readHostAddress(typed);
    if (!chosen) {
      setError(t('Enter the host’s address as host:port, for example 192.168.1.20:47800.'));
      return;
    }
    setBusy(true);
    setError('');
    try {
      setHost(await gateway.deskCommand('desk_probe', { address: chosen }));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const join = async (event: FormEvent) => {
    event.preventDefault();
    if (!host || busy) return;
    const name = deskName.trim();
    const digits = readPairingCode(code);
    if (name === '') {
      setError(t('Desk name is required'));
      return;
    }
    if (!digits) {
      setError(t('Enter the 8-digit code the host shows.'));
      return;
    }
    setBusy(true);
    setError('');
    try {
      await gateway.deskCommand('desk_join', {
        address: host.address,
        fingerprint: host.fingerprint,
        code: digits,
        name,
      });
      onJoined();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  const back = () => {
    setError('');
    if (host) setHost(null);
    else onBack();
  };

  return (
    <AuthLayout testId="join-workspace">
      <div className="auth-card">
        <p className="eyebrow">{t('JOIN A SHARED WORKSPACE')}</p>
        {!host ? (
          <>
            <h1>{t('Join a workspace on this network')}</h1>
            <p className="auth-lead">
              {t(
                'Choose the computer that keeps the workspace, or type the address it shows under Settings → Desks.',
              )}
            </p>
            <FoundHosts
              hosts={found.value}
              looking={found.loading && !found.value && !found.error}
              disabled={busy}
              onChoose={(chosen) => {
                setAddress(chosen);
                void probe(chosen);
              }}
            />
            {error && <Alert>{error}</Alert>}
            <form
              className="auth-form"
              onSubmit={(event) => {
                event.preventDefault();
                void probe(address);
              }}
            >
              <label className="field">
                <span>{t('Host address')}</span>
                <input
                  value={address}
                  onChange={(e) => setAddress(e.target.value)}
                  placeholder="192.168.1.20:47800"
                  autoComplete="off"
                  spellCheck={false}
                  data-testid="join-address"
                />
              </label>
              <button
                type="submit"
                className="button button-primary button-block"
                disabled={busy}
                data-testid="join-connect"
              >
                <Server size={16} aria-hidden /> {busy ? t('Connecting…') : t('Connect')}
              </button>
            </form>
          </>
        ) : (
          <>
            <h1>{t('Compare the fingerprint')}</h1>
            <p className="auth-lead">
              {`${t('The computer at')} ${host.address} ${t('answered with this key fingerprint. Check that it is the same as the one shown on the host under Settings → Desks → Add a desk. If it differs, do not join: another computer may be answering in its place.')}`}
            </p>
            <div className="join-fingerprint">
              <Fingerprint value={host.fingerprint} />
            </div>
            {error && <Alert>{error}</Alert>}
            <form className="auth-form" onSubmit={join}>
              <label className="field">
                <span>
                  {t('Desk name')} <span className="required-mark">*</span>
                </span>
                <input
                  value={deskName}
                  onChange={(e) => setDeskName(e.target.value)}
                  autoComplete="off"
                  autoFocus
                  data-testid="join-desk-name"
                />
              </label>
              <label className="field">
                <span>
                  {t('Pairing code')} <span className="required-mark">*</span>
                </span>
                <input
                  value={code}
                  onChange={(e) => setCode(e.target.value)}
                  inputMode="numeric"
                  placeholder="1234 5678"
                  autoComplete="off"
                  spellCheck={false}
                  data-testid="join-code"
                />
              </label>
              <button
                type="submit"
                className="button button-primary button-block"
                disabled={busy}
                data-testid="join-submit"
              >
                <Link2 size={16} aria-hidden /> {busy ? t('Joining…') : t('Join workspace')}
              </button>
            </form>
          </>
        )}
        <button
          type="button"
          className="button button-ghost button-block"
          onClick={back}
          disabled={busy}
        >
          <ArrowLeft size={16} aria-hidden /> {t('Back')}
        </button>
      </div>
    </AuthLayout>
  );
}

/** The hosts found on the network; nothing at all when looking for them failed. */
function FoundHosts({
  hosts,
  looking,
  disabled,
  onChoose,
}: {
  hosts: FoundHost[] | undefined;
  looking: boolean;
  disabled: boolean;
  onChoose: (address: string) => void;
}) {
  const { t } = useI18n();
  if (looking) return <Spinner label={t('Looking for shared workspaces on this network…')} />;
  if (!hosts) return null;
  if (hosts.length === 0) {
    return (
      <p className="muted">
        {t('No shared workspace was found on this network. Type the host’s address instead.')}
      </p>
    );
  }
  return (
    <ul className="join-hosts" aria-label={t('Workspaces found on this network')}>
      {hosts.map((found) => (
        <li key={found.address}>
          <button
            type="button"
            className="button"
            disabled={disabled}
            onClick={() => onChoose(found.address)}
          >
            <Server size={16} aria-hidden /> <strong>{found.name}</strong>
            <span className="muted">{found.address}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}
