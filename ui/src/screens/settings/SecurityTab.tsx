import { useState } from 'react';
import { useI18n } from '../../lib/useI18n';
import { useToasts } from '../../widgets/Toast';
import { ChangePassword } from '../account/ChangePassword';
import { AUTO_LOCK_KEY, readStored, writeStored } from './settingsModel';

export const AUTO_LOCK_CHOICES = [
  { value: '15', label: '15 minutes' },
  { value: '30', label: '30 minutes' },
  { value: '60', label: '60 minutes' },
  { value: 'never', label: 'Never' },
];

export function SecurityTab() {
  const { t } = useI18n();
  const { notify } = useToasts();
  const [autoLock, setAutoLock] = useState(() => readStored(AUTO_LOCK_KEY) ?? '30');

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
          {t(
            'This computer keeps the choice and locks the workspace after that long without a key press or click.',
          )}
        </p>
      </section>
      <ChangePassword />
    </div>
  );
}
