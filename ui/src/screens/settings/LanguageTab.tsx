import { useState } from 'react';
import type { BusinessSettings } from '../../gateway/actions';
import { chooseLanguage, LANGUAGES, normalizeLanguage, translate } from '../../lib/i18n';
import { formatDateTime } from '../../lib/datetime';
import { useI18n } from '../../lib/useI18n';
import { Alert } from '../../widgets/Alert';
import { LanguageOptions } from '../../widgets/LanguageSelect';
import { useToasts } from '../../widgets/Toast';
import { errorText } from '../../gateway/gateway';
import type { SaveSettings } from './useSettingsSave';

const DATE_FORMATS = ['YYYY-MM-DD', 'DD/MM/YYYY', 'MM/DD/YYYY'] as const;
// 20 November 2026, 09:30 UTC: the sample every format is shown with.
const SAMPLE = Date.UTC(2026, 10, 20, 9, 30) / 1000;

export function LanguageTab({
  settings,
  save,
}: {
  settings: BusinessSettings;
  save: SaveSettings;
}) {
  const { t, language: current } = useI18n();
  const { notify } = useToasts();
  const [language, setLanguage] = useState<string>(current);
  const [format, setFormat] = useState<string>(() =>
    typeof settings.date_format === 'string' &&
    (DATE_FORMATS as readonly string[]).includes(settings.date_format)
      ? settings.date_format
      : 'YYYY-MM-DD',
  );
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  const chosen = LANGUAGES.find((entry) => entry.code === normalizeLanguage(language));

  const submit = async () => {
    if (saving) return;
    setSaving(true);
    setError('');
    try {
      await save({ language, date_format: format });
      const code = chooseLanguage(language);
      notify(translate('Language and date settings saved', code));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="card settings-card" data-testid="language-region">
      <h2>{t('Language & region')}</h2>
      <div className="form-grid">
        <label className="field">
          <span>{t('System language')}</span>
          <select value={language} onChange={(event) => setLanguage(event.target.value)}>
            <LanguageOptions />
          </select>
        </label>
        <fieldset className="date-formats">
          <legend>{t('Preferred date format')}</legend>
          {DATE_FORMATS.map((option) => (
            <label key={option} className="radio-line">
              <input
                type="radio"
                name="date_format"
                value={option}
                checked={format === option}
                onChange={() => setFormat(option)}
              />
              <span>{option}</span>
              <span className="muted">
                {formatDateTime(SAMPLE, { timezone: 'UTC', date_format: option }).slice(0, 10)}
              </span>
            </label>
          ))}
        </fieldset>
      </div>
      <div className="language-preview" data-testid="language-preview">
        <p className="eyebrow">{t('Preview')}</p>
        <p>
          <strong>{chosen?.native ?? language}</strong> ·{' '}
          {formatDateTime(SAMPLE, { timezone: 'UTC', date_format: format })}
        </p>
        <p className="muted">
          {['Dashboard', 'Reservations', 'Inventory', 'Save']
            .map((key) => translate(key, language))
            .join(' · ')}
        </p>
      </div>
      {error && <Alert>{error}</Alert>}
      <div className="form-actions">
        <button
          type="button"
          className="button button-primary"
          onClick={() => void submit()}
          disabled={saving}
        >
          {saving ? t('Saving…') : t('Save')}
        </button>
      </div>
    </section>
  );
}
