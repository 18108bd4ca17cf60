import { BookOpen, ChevronRight, Keyboard, Wifi, WifiOff } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useI18n } from '../lib/useI18n';
import { LanguageSelect } from '../widgets/LanguageSelect';
import { ThemeSwitch } from '../widgets/ThemeSwitch';

function useOnline(): boolean {
  const [online, setOnline] = useState(() => navigator.onLine);
  useEffect(() => {
    const update = () => setOnline(navigator.onLine);
    window.addEventListener('online', update);
    window.addEventListener('offline', update);
    return () => {
      window.removeEventListener('online', update);
      window.removeEventListener('offline', update);
    };
  }, []);
  return online;
}

interface TopBarProps {
  businessName: string;
  pageTitle: string;
  onShortcuts: () => void;
  onGuide: () => void;
}

export function TopBar({ businessName, pageTitle, onShortcuts, onGuide }: TopBarProps) {
  const { t } = useI18n();
  const online = useOnline();
  return (
    <header className="top-bar">
      <nav className="breadcrumb" aria-label="Breadcrumb">
        <span>{businessName || t('Workspace')}</span>
        <ChevronRight size={14} aria-hidden className="breadcrumb-separator" />
        <span className="sr-only">/</span>
        <strong data-testid="breadcrumb-page">{pageTitle}</strong>
      </nav>
      <div className="top-actions">
        <span
          className={`pill ${online ? 'pill-online' : 'pill-offline'}`}
          data-testid="online-pill"
        >
          {online ? <Wifi size={13} aria-hidden /> : <WifiOff size={13} aria-hidden />}
          {online ? t('Online') : t('Offline')}
        </span>
        <ThemeSwitch />
        <LanguageSelect />
        <button type="button" className="button button-ghost" onClick={onShortcuts} title="Ctrl+/">
          <Keyboard size={16} aria-hidden /> {t('Shortcuts')}
        </button>
        <button type="button" className="button button-ghost" onClick={onGuide} title="Alt+G">
          <BookOpen size={16} aria-hidden /> {t('Guide')}
        </button>
      </div>
    </header>
  );
}
