import { Unlink } from 'lucide-react';
import { useState } from 'react';
import { errorText, gateway } from '../../gateway/gateway';
import { useI18n } from '../../lib/useI18n';
import { Alert } from '../../widgets/Alert';
import { GoogleButton } from '../../widgets/GoogleButton';

/** Links the signed-in local account to a Google account for later Google sign-ins, or unlinks it. */
export function LinkGoogleAccount() {
  const { t } = useI18n();
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);

  const run = async (work: () => Promise<string>) => {
    setBusy(true);
    setResult(null);
    try {
      setResult({ ok: true, text: await work() });
    } catch (error) {
      setResult({ ok: false, text: errorText(error) });
    } finally {
      setBusy(false);
    }
  };

  const link = () =>
    run(async () => {
      const session = await gateway.startGoogleLogin(gateway.token());
      // Linking answers a fresh session for the same user; keep using it.
      if (session.token) gateway.setToken(session.token);
      return `${t('Linked Google account ')}${session.email ?? ''}${t(' to this local account.')}`;
    });

  const unlink = () =>
    run(async () => {
      const { unlinked } = await gateway.execute('google.unlink');
      return unlinked
        ? t('Google account unlinked. Sign in with your password from now on.')
        : t('This account has no Google account linked.');
    });

  return (
    <section className="card settings-summary" data-testid="google-link">
      <h2>{t('Google sign-in')}</h2>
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
        <button
          type="button"
          className="button"
          onClick={() => void unlink()}
          disabled={busy}
          data-testid="google-unlink"
        >
          <Unlink size={15} aria-hidden /> {t('Unlink Google account')}
        </button>
      </div>
      {result && <Alert tone={result.ok ? 'info' : 'error'}>{result.text}</Alert>}
    </section>
  );
}
