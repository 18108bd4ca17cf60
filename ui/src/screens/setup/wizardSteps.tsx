import {
  CircleAlert,
  CircleCheck,
  Database,
  HardDrive,
  LoaderCircle,
  ShieldCheck,
  Users,
} from 'lucide-react';
import type { ReactNode } from 'react';
import { passwordScore, strengthLabel } from '../../lib/password';
import { valueMeaning } from '../../lib/labels';
import { useI18n } from '../../lib/useI18n';
import { FieldFrame } from '../../widgets/FieldFrame';
import { CURRENCIES, DATE_FORMATS, type Install, type SetupForm } from './setupModel';

interface StepProps {
  form: SetupForm;
  update: (change: Partial<SetupForm>) => void;
}

export function WelcomeStep() {
  const { t } = useI18n();
  const points: Array<[ReactNode, string, string]> = [
    [
      <HardDrive size={20} key="a" />,
      'Runs on this computer',
      'Bookings, stock and payments are stored in a local SQLite database. No cloud account is needed.',
    ],
    [
      <ShieldCheck size={20} key="b" />,
      'Protected access',
      'Staff sign in with their own accounts and roles; passwords are stored only as Argon2id hashes.',
    ],
    [
      <Users size={20} key="c" />,
      'Ready for your team',
      'Add employees later with the role that fits their work, from front desk to accounts.',
    ],
    [
      <Database size={20} key="d" />,
      'Safe with backups',
      'Write encrypted backup files by hand or on a schedule and restore them after validation.',
    ],
  ];
  return (
    <section className="wizard-step">
      <p className="eyebrow">{t('Step')} 1</p>
      <h1>{t('Welcome to Korvel Rental Workspace')}</h1>
      <p className="auth-lead">
        {t(
          'In a few steps you will name your business, choose its currency and time zone, and create the administrator account.',
        )}
      </p>
      <div className="welcome-grid">
        {points.map(([icon, title, text]) => (
          <div key={title} className="welcome-point">
            <span className="welcome-icon">{icon}</span>
            <div>
              <strong>{t(title)}</strong>
              <p>{t(text)}</p>
            </div>
          </div>
        ))}
      </div>
    </section>
  );
}

const zones = (() => {
  try {
    return Intl.supportedValuesOf('timeZone');
  } catch {
    return ['Asia/Colombo', 'UTC'];
  }
})();

export function AdvancedStep({ form, update, emailLocked }: StepProps & { emailLocked: boolean }) {
  const { t } = useI18n();
  const currency = form.currency.trim().toUpperCase() || 'LKR';
  return (
    <section className="wizard-step">
      <h1>{t('Configure Your Rental Business')}</h1>
      <p className="auth-lead">
        {t(
          'These details appear on invoices and decide how amounts, dates and late returns are handled. You can change them later in Settings.',
        )}
      </p>
      <div className="form-grid">
        <FieldFrame label={t('Business / Company Name')} required wide>
          <input
            value={form.businessName}
            onChange={(e) => update({ businessName: e.target.value })}
            data-testid="setup-business-name"
          />
        </FieldFrame>
        <FieldFrame label={t('Operating Currency')} required>
          <select
            value={form.currency}
            onChange={(e) => update({ currency: e.target.value })}
            data-testid="setup-currency"
          >
            {CURRENCIES.map(([code, name]) => (
              <option key={code} value={code}>
                {code} — {t(name)}
              </option>
            ))}
          </select>
        </FieldFrame>
        <FieldFrame label={t('Date Format')} required>
          <select value={form.dateFormat} onChange={(e) => update({ dateFormat: e.target.value })}>
            {DATE_FORMATS.map((format) => (
              <option key={format} value={format}>
                {format}
                {format === 'DD/MM/YYYY' ? ` (${t('default')})` : ''}
              </option>
            ))}
          </select>
        </FieldFrame>
        <FieldFrame label={t('Business Time Zone')} required>
          <input
            list="setup-zones"
            value={form.timezone}
            onChange={(e) => update({ timezone: e.target.value })}
            spellCheck={false}
            data-testid="setup-timezone"
          />
          <datalist id="setup-zones">
            {zones.map((zone) => (
              <option key={zone} value={zone} />
            ))}
          </datalist>
        </FieldFrame>
        <FieldFrame label={t('Contact Phone')}>
          <input
            type="tel"
            value={form.phone}
            onChange={(e) => update({ phone: e.target.value })}
          />
        </FieldFrame>
        <FieldFrame label={t('Contact Email')}>
          <input
            type="email"
            value={form.email}
            readOnly={emailLocked}
            onChange={(e) => update({ email: e.target.value })}
          />
        </FieldFrame>
        <FieldFrame label={t('Business Physical Address')} wide>
          <input value={form.address} onChange={(e) => update({ address: e.target.value })} />
        </FieldFrame>
        <FieldFrame label={t('Late Return Grace Period (Minutes)')}>
          <input
            type="number"
            min={0}
            step={1}
            value={form.graceMinutes}
            onChange={(e) => update({ graceMinutes: e.target.value })}
          />
        </FieldFrame>
        <FieldFrame
          label={t('Tax Rate in Basis Points (0 = 0%)')}
          help={valueMeaning('bps', form.taxBps, currency)}
        >
          <input
            type="number"
            min={0}
            max={10000}
            step={1}
            value={form.taxBps}
            onChange={(e) => update({ taxBps: e.target.value })}
          />
        </FieldFrame>
        <FieldFrame
          label={t('Late Fee Per Item/Day (Minor Units)')}
          help={valueMeaning('minor', form.lateDaily, currency)}
        >
          <input
            type="number"
            min={0}
            step={1}
            value={form.lateDaily}
            onChange={(e) => update({ lateDaily: e.target.value })}
          />
        </FieldFrame>
        <FieldFrame label={t('Security Deposit Policy')} wide>
          <textarea
            rows={2}
            value={form.depositPolicy}
            onChange={(e) => update({ depositPolicy: e.target.value })}
          />
        </FieldFrame>
      </div>
    </section>
  );
}

export function AdministratorStep({
  form,
  update,
  usernameLocked,
}: StepProps & { usernameLocked: boolean }) {
  const { t } = useI18n();
  const score = passwordScore(form.password);
  const label = strengthLabel(score);
  const mismatch = form.confirm !== '' && form.password !== form.confirm;
  return (
    <section className="wizard-step">
      <h1>{t('Set your local sign-in password')}</h1>
      <p className="auth-lead">
        {t(
          'This administrator account opens the workspace and manages employees, settings and backups.',
        )}
      </p>
      <div className="form-grid">
        <FieldFrame label={t('Administrator Full Name')} required>
          <input
            value={form.adminName}
            onChange={(e) => update({ adminName: e.target.value })}
            data-testid="setup-admin-name"
          />
        </FieldFrame>
        <FieldFrame label={t('Admin Username')} required>
          <input
            value={form.username}
            readOnly={usernameLocked}
            onChange={(e) => update({ username: e.target.value })}
            autoComplete="username"
            data-testid="setup-username"
          />
        </FieldFrame>
        <FieldFrame label={t('Local password (min 12 characters)')} required>
          <input
            type="password"
            value={form.password}
            onChange={(e) => update({ password: e.target.value })}
            autoComplete="new-password"
            data-testid="setup-password"
          />
          <div className={`strength strength-${label.toLowerCase()}`} aria-live="polite">
            <div className="strength-bar">
              {[1, 2, 3, 4, 5].map((n) => (
                <span key={n} className={n <= score ? 'on' : ''} />
              ))}
            </div>
            <span data-testid="strength-label">{form.password ? t(label) : ''}</span>
          </div>
        </FieldFrame>
        <FieldFrame label={t('Confirm Master Password')} required>
          <input
            type="password"
            value={form.confirm}
            onChange={(e) => update({ confirm: e.target.value })}
            autoComplete="new-password"
            data-testid="setup-confirm"
          />
          {mismatch && <small className="field-error">{t('Passwords do not match.')}</small>}
        </FieldFrame>
      </div>
    </section>
  );
}

const TASKS = [
  'Verifying local directory & storage write permissions...',
  'Provisioning SQLite database container (rental.db)...',
  'Initializing Argon2id password hash engine...',
  'Generating relational schemas (rentals, bookings, inventory, customers)...',
  'Seeding default rental policies, audit logs & currency registers...',
  'Saving workspace access settings...',
];

export function InstallingStep({ install, onRetry }: { install: Install; onRetry: () => void }) {
  const { t } = useI18n();
  return (
    <section className="wizard-step" data-testid="installing-step">
      <h1>{t('Installing your workspace')}</h1>
      <div
        className="install-progress"
        role="progressbar"
        aria-valuenow={install.progress}
        aria-valuemin={0}
        aria-valuemax={100}
      >
        <span style={{ width: `${install.progress}%` }} />
      </div>
      <p className="muted">{install.progress}%</p>
      <ul className="task-list">
        {TASKS.map((task, index) => {
          const state =
            index < install.task
              ? 'done'
              : index === install.task && !install.error
                ? 'active'
                : 'pending';
          return (
            <li key={task} className={`task-${state}`}>
              {state === 'done' ? (
                <CircleCheck size={16} aria-hidden />
              ) : state === 'active' ? (
                <LoaderCircle size={16} className="spin" aria-hidden />
              ) : (
                <span className="task-dot" aria-hidden />
              )}
              {t(task)}
            </li>
          );
        })}
      </ul>
      {install.error !== null && (
        <div className="install-error" role="alert" data-testid="install-error">
          <CircleAlert size={18} aria-hidden />
          <div>
            <p>
              {t('Installation encountered an issue: ')}
              {install.error || t('An unexpected installation error occurred.')}
            </p>
            <button type="button" className="button" onClick={onRetry}>
              {t('Review Settings & Retry')}
            </button>
          </div>
        </div>
      )}
    </section>
  );
}

export function FinishStep({ form, onLaunch }: { form: SetupForm; onLaunch: () => void }) {
  const { t } = useI18n();
  const summary: Array<[string, string]> = [
    ['Business', form.businessName.trim()],
    ['Administrator', `${form.username.trim()} (${form.adminName.trim()})`],
    ['Currency', form.currency.trim().toUpperCase()],
    [
      'Database',
      'SQLite file rental.db, not encrypted, in this computer’s data folder (normally ~/.local/share/app.korvel.rental)',
    ],
    ['Backups', 'Encrypted with your passphrase when you make them'],
  ];
  return (
    <section className="wizard-step finish-step" data-testid="finish-step">
      <span className="finish-icon">
        <CircleCheck size={40} aria-hidden />
      </span>
      <h1>{t('Korvel Rental is Installed & Ready!')}</h1>
      <p className="auth-lead">
        {t(
          'Your offline workspace has been initialized successfully. All features and rental registers are ready for business.',
        )}
      </p>
      <dl className="finish-summary">
        {summary.map(([label, value]) => (
          <div key={label}>
            <dt>{t(label)}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <button
        type="button"
        className="button button-primary button-large"
        onClick={onLaunch}
        data-testid="launch"
      >
        {t('Launch Korvel Rental ↗')}
      </button>
    </section>
  );
}
