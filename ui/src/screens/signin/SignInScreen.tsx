import { Eye, EyeOff, LogIn } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import type { SignedInUser } from '../../gateway/actions';
import { errorText, failureKind, gateway } from '../../gateway/gateway';
import { useI18n } from '../../lib/useI18n';
import { Alert } from '../../widgets/Alert';
import { AuthLayout } from '../../widgets/AuthLayout';
import { GoogleButton } from '../../widgets/GoogleButton';

interface SignInScreenProps {
  onSignedIn: (user: SignedInUser) => void;
}

type Busy = 'password' | 'google' | null;

export function SignInScreen({ onSignedIn }: SignInScreenProps) {
  const { t } = useI18n();
  const [username, setUsername] = useState('admin');
  const [password, setPassword] = useState('');
  const [showPassword, setShowPassword] = useState(false);
  const [busy, setBusy] = useState<Busy>(null);
  const [error, setError] = useState('');
  const [confirming, setConfirming] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const name = username.trim();
    if (busy || name === '' || password === '') return;
    setBusy('password');
    setError('');
    try {
      const user = confirming
        ? await gateway.execute('google.confirm', { username: name, password })
        : await gateway.execute('login', { username: name, password, remember: 'yes' });
      onSignedIn(user);
    } catch (failure) {
      setError(errorText(failure));
      setBusy(null);
    }
  };

  const google = async () => {
    if (busy) return;
    setBusy('google');
    setError('');
    try {
      onSignedIn(await gateway.startGoogleLogin(null));
    } catch (failure) {
      const kind = failureKind(failure);
      if (kind === 'confirm_password') {
        setConfirming(true);
        setPassword('');
        setError('');
      } else if (kind === 'cancelled') {
        setError(t('Google sign-in was cancelled.'));
      } else {
        setError(errorText(failure));
      }
      setBusy(null);
    }
  };

  return (
    <AuthLayout testId="signin-screen">
      <div className="auth-card">
        <p className="eyebrow">{t('OWNER & STAFF ACCESS')}</p>
        <h1>{t('Welcome back.')}</h1>
        <p className="auth-lead">
          {t('Sign in with your email or username to open your business workspace.')}
        </p>
        <GoogleButton
          label={busy === 'google' ? t('Signing in with Google…') : t('Continue with Google')}
          onClick={() => void google()}
          disabled={busy !== null}
        />
        <div className="divider">
          <span>{t('or continue with email or username')}</span>
        </div>
        {confirming && (
          <Alert tone="info">
            {t(
              'Google verified your email. Confirm the username and password for this existing workspace once.',
            )}
          </Alert>
        )}
        {error && (
          <div data-testid="signin-error">
            <Alert>{error}</Alert>
          </div>
        )}
        <form className="auth-form" onSubmit={submit}>
          <label className="field">
            <span>{t('Email address or username')}</span>
            <input
              name="username"
              autoComplete="username"
              value={username}
              onChange={(e) => setUsername(e.target.value)}
              data-testid="signin-username"
            />
          </label>
          <label className="field">
            <span>{t('Password')}</span>
            <div className="password-input">
              <input
                name="password"
                type={showPassword ? 'text' : 'password'}
                autoComplete="current-password"
                value={password}
                onChange={(e) => setPassword(e.target.value)}
                autoFocus
                data-testid="signin-password"
              />
              <button
                type="button"
                className="reveal-button"
                onClick={() => setShowPassword((v) => !v)}
              >
                {showPassword ? <EyeOff size={15} aria-hidden /> : <Eye size={15} aria-hidden />}
                {showPassword ? t('Hide') : t('Show')}
              </button>
            </div>
          </label>
          <button
            type="submit"
            className="button button-primary button-block"
            disabled={busy !== null}
            data-testid="signin-submit"
          >
            <LogIn size={16} aria-hidden />
            {busy === 'password'
              ? t('Signing in…')
              : confirming
                ? t('Confirm and continue with Google')
                : t('Sign in to workspace')}
          </button>
        </form>
        <p className="auth-caption">
          {t('Sign in to open your rental desk: bookings, stock, returns and payments.')}
        </p>
        <p className="auth-footer">
          {t('Stored on this device · Zero cloud dependency · Local SQLite')}
        </p>
      </div>
    </AuthLayout>
  );
}
