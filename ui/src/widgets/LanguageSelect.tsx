import { Languages } from 'lucide-react';
import { LANGUAGES, chooseLanguage } from '../lib/i18n';
import { useI18n } from '../lib/useI18n';

export function LanguageSelect() {
  const { language, t } = useI18n();
  return (
    <label className="language-select" title={t('System language')}>
      <Languages size={16} aria-hidden />
      <select
        value={language}
        aria-label={t('System language')}
        onChange={(event) => chooseLanguage(event.target.value)}
        data-testid="language-select"
      >
        {LANGUAGES.map((entry) => (
          <option key={entry.code} value={entry.code}>
            {entry.native} ({entry.code})
          </option>
        ))}
      </select>
    </label>
  );
}

/** The client's languages as options, each named in English and in its own script. */
export function LanguageOptions() {
  return (
    <>
      {LANGUAGES.map((entry) => (
        <option key={entry.code} value={entry.code}>
          {entry.english === entry.native ? entry.english : `${entry.english} · ${entry.native}`}
        </option>
      ))}
    </>
  );
}
