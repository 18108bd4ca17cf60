import { ImageOff, Moon, Sun, Trash2, Upload } from 'lucide-react';
import { useState, type ChangeEvent } from 'react';
import type { BusinessSettings } from '../../gateway/actions';
import { errorText } from '../../gateway/gateway';
import { chooseTheme } from '../../lib/theme';
import { useI18n } from '../../lib/useI18n';
import { useTheme } from '../../lib/useTheme';
import { Alert } from '../../widgets/Alert';
import { ConfirmDialog } from '../../widgets/ConfirmDialog';
import type { Field } from '../../widgets/RecordForm';
import { useToasts } from '../../widgets/Toast';
import { logoAcceptable } from './settingsModel';
import { SettingsFormCard } from './SettingsFormCard';
import type { SaveSettings } from './useSettingsSave';

const IDENTITY_FIELDS: Field[] = [
  { name: 'business_name', label: 'Business name', required: true },
  { name: 'currency', label: 'Currency ISO Code', defaultValue: 'LKR', required: true },
  {
    name: 'timezone',
    label: 'Business time zone',
    defaultValue: 'Asia/Colombo',
    required: true,
  },
  {
    name: 'opening_hours',
    label: 'Operating hours',
    defaultValue: 'Monday–Saturday, 09:00–18:00',
  },
  { name: 'address', label: 'Physical business address', wide: true },
  { name: 'phone', label: 'Contact phone' },
  { name: 'email', label: 'Business email', type: 'email' },
];

export function WorkspaceTab({
  settings,
  save,
}: {
  settings: BusinessSettings;
  save: SaveSettings;
}) {
  const { t } = useI18n();
  const theme = useTheme();

  return (
    <div className="settings-stack">
      <section className="card settings-card">
        <h2>{t('Color appearance')}</h2>
        <div
          className="segmented appearance-switch"
          role="group"
          aria-label={t('Color appearance')}
        >
          <button
            type="button"
            aria-pressed={theme === 'light'}
            onClick={() => chooseTheme('light')}
          >
            <Sun size={14} aria-hidden /> {t('Mac Light')}
          </button>
          <button type="button" aria-pressed={theme === 'dark'} onClick={() => chooseTheme('dark')}>
            <Moon size={14} aria-hidden /> {t('Mac Dark')}
          </button>
        </div>
      </section>
      <SettingsFormCard
        title={t('Business identity')}
        settings={settings}
        fields={IDENTITY_FIELDS}
        save={save}
        saved={t('Business identity saved')}
        testId="business-identity"
      />
      <BrandLogo settings={settings} save={save} />
    </div>
  );
}

function BrandLogo({ settings, save }: { settings: BusinessSettings; save: SaveSettings }) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const logo = typeof settings.logo === 'string' ? settings.logo : '';

  const store = async (value: string, toast: string) => {
    setBusy(true);
    try {
      await save({ logo: value });
      notify(toast);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const choose = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    setError('');
    // Size and type are checked before a single byte is read.
    if (!logoAcceptable(file)) {
      setError(t('Choose a PNG/JPEG under 500 KB'));
      return;
    }
    const reader = new FileReader();
    reader.onerror = () => setError(t('Could not read image'));
    reader.onload = () => {
      if (typeof reader.result !== 'string') setError(t('Could not read image'));
      else void store(reader.result, t('Brand logo saved'));
    };
    reader.readAsDataURL(file);
  };

  return (
    <section className="card settings-card" data-testid="brand-logo">
      <h2>{t('Brand logo')}</h2>
      <p className="muted">
        {t(
          'Use a PNG or JPEG up to 500 KB. New bookings include this logo on their PDF documents.',
        )}
      </p>
      <div className="logo-row">
        <div className="logo-preview">
          {logo ? (
            <img src={logo} alt={t('Current logo')} data-testid="logo-preview" />
          ) : (
            <ImageOff size={28} aria-label={t('No logo')} />
          )}
        </div>
        <div className="logo-actions">
          <label className={`button${busy ? ' disabled' : ''}`}>
            <Upload size={15} aria-hidden /> {t('Choose logo')}
            <input
              type="file"
              accept="image/png,image/jpeg"
              className="sr-only"
              onChange={choose}
              disabled={busy}
              data-testid="logo-input"
            />
          </label>
        </div>
      </div>
      {error && <Alert>{error}</Alert>}
      {logo && (
        // Kept apart from choosing a logo: removing it is a different decision.
        <div className="danger-row">
          <button
            type="button"
            className="button button-danger"
            disabled={busy}
            onClick={() => setConfirming(true)}
          >
            <Trash2 size={15} aria-hidden /> {t('Remove logo from future documents')}
          </button>
        </div>
      )}
      {confirming && (
        <ConfirmDialog
          title={t('Remove logo from future documents')}
          message={t(
            'Documents of bookings made from now on carry no logo. Bookings made before keep the logo they were made with. To use this logo again, choose the file again.',
          )}
          confirmLabel={t('Remove logo')}
          onConfirm={async () => {
            setConfirming(false);
            await store('', t('Logo removed from future documents'));
          }}
          onCancel={() => setConfirming(false)}
        />
      )}
    </section>
  );
}
