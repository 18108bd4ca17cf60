import { Moon, Sun } from 'lucide-react';
import { chooseTheme } from '../lib/theme';
import { useI18n } from '../lib/useI18n';
import { useTheme } from '../lib/useTheme';

/** The Light/Dark segmented switch. */
export function ThemeSwitch() {
  const { t } = useI18n();
  const theme = useTheme();
  return (
    <div className="segmented" role="group" aria-label={`${t('Light')} / ${t('Dark')}`}>
      <button
        type="button"
        aria-pressed={theme === 'light'}
        onClick={() => chooseTheme('light')}
        data-testid="theme-light"
      >
        <Sun size={14} aria-hidden /> {t('Light')}
      </button>
      <button
        type="button"
        aria-pressed={theme === 'dark'}
        onClick={() => chooseTheme('dark')}
        data-testid="theme-dark"
      >
        <Moon size={14} aria-hidden /> {t('Dark')}
      </button>
    </div>
  );
}
