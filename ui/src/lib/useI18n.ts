import { useCallback, useEffect, useState } from 'react';
import {
  LANGUAGE_EVENT,
  currentLanguage,
  normalizeLanguage,
  translate,
  type LanguageCode,
} from './i18n';

export type Translate = (key: string) => string;

/** The current language and a lookup bound to it; re-renders when the language changes. */
export function useI18n(): { language: LanguageCode; t: Translate } {
  const [language, setLanguage] = useState<LanguageCode>(currentLanguage);
  useEffect(() => {
    const onChange = (event: Event) => {
      setLanguage(normalizeLanguage((event as CustomEvent<string>).detail));
    };
    window.addEventListener(LANGUAGE_EVENT, onChange);
    return () => window.removeEventListener(LANGUAGE_EVENT, onChange);
  }, []);
  const t = useCallback((key: string) => translate(key, language), [language]);
  return { language, t };
}
