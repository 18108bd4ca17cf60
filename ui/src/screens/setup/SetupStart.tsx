import { KeyRound, Network } from 'lucide-react';
import { useState } from 'react';
import type { GoogleSignup } from '../../gateway/actions';
import { errorText, failureKind, gateway } from '../../gateway/gateway';
import { useI18n } from '../../lib/useI18n';
import { Alert } from '../../widgets/Alert';
import { AuthLayout } from '../../widgets/AuthLayout';
import { GoogleButton } from '../../widgets/GoogleButton';

/** The first screen of a new installation: the sign-in card in its set-up form. */
export function SetupStart({
  onGoogle,
  onLocal,
  onJoin,
}: {
  onGoogle: (identity: GoogleSignup) => void;
  onLocal: () => void;
  /** Use a workspace another computer on this network shares, instead of making one. */
  onJoin: () => void;
}) {
  const { t } = useI18n();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  const google = async () => {
    setBusy(true);
    setError('');
    try {
      onGoogle(await gateway.startGoogleSignup());
    } catch (failure) {
      setError(
        failureKind(failure) === 'cancelled'
          ? t('Google sign-in was cancelled.')
          : errorText(failure),
      );
      setBusy(false);
    }
  };

  return (
    <AuthLayout testId="setup-start">
      <div className="auth-card">
        <p className="eyebrow">{t('FIRST-TIME SETUP')}</p>
        <h1>{t('Create your rental workspace.')}</h1>
        <p className="auth-lead">
          {t(
            'Sign up with the Google account of the business owner, or set up a local administrator with a password.',
          )}
        </p>
        <GoogleButton
          label={busy ? t('Signing in with Google…') : t('Continue with Google')}
          onClick={() => void google()}
          disabled={busy}
        />
        <div className="divider">
          <span>{t('or set up on this computer only')}</span>
        </div>
        {error && <Alert>{error}</Alert>}
        <button
          type="button"
          className="button button-primary button-block"
          onClick={onLocal}
          disabled={busy}
          data-testid="setup-local"
        >
          <KeyRound size={16} aria-hidden /> {t('Set up with a local password')}
        </button>
        <div className="divider">
          <span>{t('or use a workspace kept on another computer')}</span>
        </div>
        <button
          type="button"
          className="button button-block"
          onClick={onJoin}
          disabled={busy}
          data-testid="setup-join"
        >
          <Network size={16} aria-hidden /> {t('Join a workspace on this network')}
        </button>
        <p className="auth-footer">
          {t('Stored on this device · Zero cloud dependency · Local SQLite')}
        </p>
      </div>
    </AuthLayout>
  );
}
