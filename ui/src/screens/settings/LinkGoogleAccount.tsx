import { useState } from 'react';
import { errorText, gateway } from '../../gateway/gateway';
import { useI18n } from '../../lib/useI18n';
import { Alert } from '../../widgets/Alert';
import { GoogleButton } from '../../widgets/GoogleButton';

/** Links the signed-in local account to a Google account for later Google sign-ins. */
export function LinkGoogleAccount() {
  const { t } = useI18n();
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);

  const link = async () => {
    setBusy(true);
    setResult(null);
    try {
      const session = await gateway.startGoogleLogin(gateway.token());
      // Linking answers a fresh session for the same user; keep using it.
      if (session.token) gateway.setToken(session.token);
      setResult({
        ok: true,
        text: `${t('Linked Google account ')}${session.email ?? ''}${t(' to this local account.')}`,
      });
    } catch (error) {
      setResult({ ok: false, text: errorText(error) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="card settings-summary">
      <h2>{t('Connected services')}</h2>
      <p className="muted link-google-text">
        {t(
          'Sign in with Google next time instead of typing your password. Your records stay on this computer.',
        )}
      </p>
      <div className="link-google-action">
        <GoogleButton
          label={busy ? t('Waiting for Google…') : t('Link Google account')}
          onClick={() => void link()}
          disabled={busy}
        />
      </div>
      {result && <Alert tone={result.ok ? 'info' : 'error'}>{result.text}</Alert>}
    </section>
  );
}
