import { useState } from 'react';
import { gateway } from '../../gateway/gateway';
import { useI18n } from '../../lib/useI18n';
import { RecordForm, type Field } from '../../widgets/RecordForm';
import { useToasts } from '../../widgets/Toast';
import { AUTO_LOCK_KEY, readStored, writeStored } from './settingsModel';

export const AUTO_LOCK_CHOICES = [
  { value: '15', label: '15 minutes' },
  { value: '30', label: '30 minutes' },
  { value: '60', label: '60 minutes' },
  { value: 'never', label: 'Never' },
];

const PASSWORD_FIELDS: Field[] = [
  { name: 'current', label: 'Current password', type: 'password', required: true },
  { name: 'password', label: 'New password', type: 'password', required: true },
];

export function SecurityTab() {
  const { t } = useI18n();
  const { notify } = useToasts();
  const [autoLock, setAutoLock] = useState(() => readStored(AUTO_LOCK_KEY) ?? '30');
  // A new form after each change, so no password stays on screen.
  const [formKey, setFormKey] = useState(0);

  return (
    <div className="settings-stack">
      <section className="card settings-card" data-testid="auto-lock">
        <h2>{t('Inactivity auto-lock session')}</h2>
        <label className="field inline-field">
          <span>{t('Lock after')}</span>
          <select
            value={autoLock}
            onChange={(event) => {
              const value = event.target.value;
              setAutoLock(value);
              writeStored(AUTO_LOCK_KEY, value);
              notify(`Auto-lock timeout set to ${value} minutes`);
            }}
          >
            {AUTO_LOCK_CHOICES.map((choice) => (
              <option key={choice.value} value={choice.value}>
                {t(choice.label)}
              </option>
            ))}
          </select>
        </label>
        <p className="muted">
          {t('This computer keeps the choice; the workspace still locks after 30 idle minutes.')}
        </p>
      </section>
      <section className="card settings-card" data-testid="change-password">
        <h2>{t('Change your password')}</h2>
        <RecordForm
          key={formKey}
          fields={PASSWORD_FIELDS}
          submitLabel={t('Change password')}
          onSubmit={async (values) => {
            await gateway.execute('password.change', {
              current: values.current,
              password: values.password,
            });
            setFormKey((n) => n + 1);
            notify(t('Password changed successfully'));
          }}
        />
      </section>
    </div>
  );
}
