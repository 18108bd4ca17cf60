import { KeyRound } from 'lucide-react';
import { useCallback, useId, useState, type ReactNode } from 'react';
import { errorText, gateway } from '../../gateway/gateway';
import type { MailSettings } from '../../gateway/outboxActions';
import { label } from '../../lib/labels';
import { useI18n } from '../../lib/useI18n';
import { useLoad } from '../../lib/useLoad';
import { Alert } from '../../widgets/Alert';
import { LanguageOptions } from '../../widgets/LanguageSelect';
import { Spinner } from '../../widgets/Spinner';
import { useToasts } from '../../widgets/Toast';
import '../../styles/outbox.css';
import {
  emailForm,
  isPlainRefused,
  MAIL_SECURITIES,
  portAfterSwitch,
  portProblem,
  savePayload,
  type EmailForm,
} from './emailModel';
import { MailKindsCard } from './MailKindsCard';
import { TestMessageCard } from './TestMessageCard';

/** The shop's mail server, the messages the program writes, and a test message. */
export function EmailTab() {
  const { t } = useI18n();
  const load = useCallback(() => gateway.execute('mail.settings', {}), []);
  const loaded = useLoad(load);
  if (!loaded.value) {
    return loaded.error ? <Alert>{loaded.error}</Alert> : <Spinner label={t('Loading…')} />;
  }
  return <EmailSettings settings={loaded.value} />;
}

type Card = 'server' | 'kinds';

function EmailSettings({ settings }: { settings: MailSettings }) {
  const { t } = useI18n();
  const { notify } = useToasts();
  // The saved settings; the form starts from them and again after every save.
  const [saved, setSaved] = useState(settings);
  const [form, setForm] = useState<EmailForm>(() => emailForm(settings));
  // Both cards save everything; a refusal shows under the button that was pressed.
  const [error, setError] = useState<{ card: Card; text: string } | null>(null);
  const [saving, setSaving] = useState(false);

  const save = async (card: Card) => {
    if (saving) return;
    const problem = portProblem(form.port);
    if (problem) {
      setError({ card, text: t(problem) });
      return;
    }
    setSaving(true);
    setError(null);
    try {
      const answer = await gateway.execute('mail.settings.save', savePayload(form));
      setSaved(answer);
      setForm(emailForm(answer));
      notify(t('E-mail settings saved'));
    } catch (failure) {
      setError({ card, text: errorText(failure) });
    } finally {
      setSaving(false);
    }
  };

  const footer = (card: Card) => (
    <>
      {error?.card === card && <Alert>{error.text}</Alert>}
      <div className="form-actions">
        <button
          type="button"
          className="button button-primary"
          onClick={() => void save(card)}
          disabled={saving}
          data-testid="mail-save"
        >
          {saving ? t('Saving…') : t('Save e-mail settings')}
        </button>
      </div>
    </>
  );

  return (
    <div className="settings-stack mail-settings">
      <ServerCard form={form} setForm={setForm} passwordSaved={saved.password_set}>
        {footer('server')}
      </ServerCard>
      <MailKindsCard form={form} setForm={setForm} placeholders={saved.placeholders}>
        {footer('kinds')}
      </MailKindsCard>
      <TestMessageCard
        senderAddress={saved.sender_address}
        isSetUp={saved.host !== '' && saved.sender_address !== ''}
      />
    </div>
  );
}

interface ServerCardProps {
  form: EmailForm;
  setForm: (update: (form: EmailForm) => EmailForm) => void;
  passwordSaved: boolean;
  children: ReactNode;
}

function ServerCard({ form, setForm, passwordSaved, children }: ServerCardProps) {
  const { t, language } = useI18n();
  const id = useId();
  const set = (name: keyof EmailForm) => (event: { target: { value: string } }) => {
    const value = event.target.value;
    setForm((current) => ({ ...current, [name]: value }));
  };
  const plainRefused = isPlainRefused(form);
  const portError = portProblem(form.port);
  const keepsPassword = passwordSaved && !form.clearPassword;

  return (
    <section className="card settings-card" data-testid="mail-server">
      <h2>{t('Outgoing mail server')}</h2>
      <p className="muted">
        {t(
          'Messages to customers leave through your own mail server (SMTP). Your e-mail provider lists its server name, port and connection security.',
        )}
      </p>
      <div className="form-grid">
        <div className="field">
          <label htmlFor={`${id}-host`}>{t('Server name')}</label>
          <input
            id={`${id}-host`}
            value={form.host}
            onChange={set('host')}
            placeholder="smtp.example.com"
            autoComplete="off"
            spellCheck={false}
            data-testid="mail-host"
          />
        </div>
        <div className="mail-connection">
          <div className="field">
            <label htmlFor={`${id}-security`}>{t('Connection security')}</label>
            <select
              id={`${id}-security`}
              value={form.security}
              onChange={(event) => {
                const security = event.target.value as EmailForm['security'];
                setForm((current) => ({
                  ...current,
                  security,
                  port: portAfterSwitch(current.port, security),
                }));
              }}
              aria-invalid={plainRefused || undefined}
              data-testid="mail-security"
            >
              {MAIL_SECURITIES.map((security) => (
                <option key={security} value={security}>
                  {label('mail_security', security, language)}
                </option>
              ))}
            </select>
          </div>
          <div className="field">
            <label htmlFor={`${id}-port`}>{t('Port')}</label>
            <input
              id={`${id}-port`}
              value={form.port}
              onChange={set('port')}
              inputMode="numeric"
              aria-invalid={portError !== '' || undefined}
              data-testid="mail-port"
            />
          </div>
        </div>
        {form.security === 'plain' && (
          <p
            className={`field-wide ${plainRefused ? 'field-error' : 'field-help'}`}
            data-testid="mail-plain-note"
          >
            {t(
              'Without encryption the password and every message cross the network readable by anyone on the way, so this is allowed only for a mail server on this computer (localhost or 127.0.0.1).',
            )}
          </p>
        )}
        <div className="field">
          <label htmlFor={`${id}-username`}>{t('User name')}</label>
          <input
            id={`${id}-username`}
            value={form.username}
            onChange={set('username')}
            autoComplete="off"
            spellCheck={false}
            data-testid="mail-username"
          />
        </div>
        <div className="field">
          <label htmlFor={`${id}-password`}>{t('Password')}</label>
          <input
            id={`${id}-password`}
            type="password"
            value={form.password}
            onChange={set('password')}
            placeholder={keepsPassword ? t('Leave empty to keep the saved password') : ''}
            autoComplete="new-password"
            data-testid="mail-password"
          />
          {passwordSaved && (
            <div className="mail-password-state" data-testid="mail-password-state">
              <KeyRound size={14} aria-hidden />
              {keepsPassword ? (
                <>
                  <span>{t('A password is saved')}</span>
                  <button
                    type="button"
                    className="link-button"
                    onClick={() =>
                      setForm((current) => ({ ...current, password: '', clearPassword: true }))
                    }
                    data-testid="mail-password-clear"
                  >
                    {t('Clear')}
                  </button>
                </>
              ) : (
                <>
                  <span>{t('The saved password is removed when you save')}</span>
                  <button
                    type="button"
                    className="link-button"
                    onClick={() => setForm((current) => ({ ...current, clearPassword: false }))}
                  >
                    {t('Keep it')}
                  </button>
                </>
              )}
            </div>
          )}
        </div>
        <div className="field">
          <label htmlFor={`${id}-sender-name`}>{t('Sender name')}</label>
          <input
            id={`${id}-sender-name`}
            value={form.sender_name}
            onChange={set('sender_name')}
            data-testid="mail-sender-name"
          />
        </div>
        <div className="field">
          <label htmlFor={`${id}-sender-address`}>{t('Sender address')}</label>
          <input
            id={`${id}-sender-address`}
            type="email"
            value={form.sender_address}
            onChange={set('sender_address')}
            placeholder="bookings@example.com"
            spellCheck={false}
            data-testid="mail-sender-address"
          />
        </div>
        <div className="field">
          <label htmlFor={`${id}-language`}>{t('Language of messages')}</label>
          <select
            id={`${id}-language`}
            value={form.language}
            onChange={set('language')}
            data-testid="mail-language"
          >
            <LanguageOptions />
          </select>
        </div>
      </div>
      <Alert tone="info">
        {t(
          'The password is kept only on this computer and is not in backups. After restoring a backup on another computer, enter the password again.',
        )}
      </Alert>
      {children}
    </section>
  );
}
