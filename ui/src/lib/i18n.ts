// Language choice and text lookup. Every visible text goes through `translate`; only the frame's
// words have translations, everything else falls back to the English key.

import { TRANSLATIONS } from './translations';

export interface Language {
  code: LanguageCode;
  english: string;
  native: string;
}

export type LanguageCode =
  'en' | 'en-GB' | 'si' | 'ta' | 'es' | 'fr' | 'de' | 'ar' | 'zh' | 'hi' | 'ja';

export const LANGUAGES: readonly Language[] = [
  { code: 'en', english: 'English (US)', native: 'English (US)' },
  { code: 'en-GB', english: 'English (UK)', native: 'English (UK)' },
  { code: 'si', english: 'Sinhala', native: 'සිංහල' },
  { code: 'ta', english: 'Tamil', native: 'தமிழ்' },
  { code: 'es', english: 'Spanish', native: 'Español' },
  { code: 'fr', english: 'French', native: 'Français' },
  { code: 'de', english: 'German', native: 'Deutsch' },
  { code: 'ar', english: 'Arabic', native: 'العربية' },
  { code: 'zh', english: 'Chinese (Simplified)', native: '简体中文' },
  { code: 'hi', english: 'Hindi', native: 'हिन्दी' },
  { code: 'ja', english: 'Japanese', native: '日本語' },
];

export const LANGUAGE_STORAGE_KEY = 'korvel_language';
export const LANGUAGE_EVENT = 'korvel-language-change';

const PREFIXED: readonly LanguageCode[] = ['es', 'fr', 'de', 'ar', 'zh', 'hi', 'ja'];

/** Maps any requested code onto one of the offered languages; unknown codes become English. */
export function normalizeLanguage(requested: string | null | undefined): LanguageCode {
  const code = (requested ?? '').toLowerCase();
  if (code === '') return 'en';
  if (code.startsWith('si')) return 'si';
  if (code.startsWith('ta')) return 'ta';
  if (code === 'en-gb') return 'en-GB';
  if (code.startsWith('en')) return 'en';
  return PREFIXED.find((prefix) => code.startsWith(prefix)) ?? 'en';
}

/** The text for `key`: the language, its base language, English (US), English (UK), the key. */
export function translate(key: string, language: string): string {
  const lookups = [language, language.split('-')[0], 'en', 'en-GB'];
  for (const code of lookups) {
    const text = (TRANSLATIONS[code] as Record<string, string> | undefined)?.[key];
    if (text !== undefined) return text;
  }
  return key;
}

export type TextDirection = 'ltr' | 'rtl';

// Only Arabic among the offered languages is written right to left; anything else the client
// would show falls back to English, so it reads left to right too.
const RIGHT_TO_LEFT: readonly LanguageCode[] = ['ar'];

/** The writing direction of the language `requested` resolves to. */
export function textDirection(requested: string | null | undefined): TextDirection {
  return RIGHT_TO_LEFT.includes(normalizeLanguage(requested)) ? 'rtl' : 'ltr';
}

/** Marks `root` with the language and its direction, so fonts, shaping and the layout follow. */
export function applyLanguage(
  code: LanguageCode,
  root: Pick<HTMLElement, 'lang' | 'dir'> = document.documentElement,
): void {
  root.lang = code;
  root.dir = textDirection(code);
}

function readStoredLanguage(): string | null {
  try {
    return localStorage.getItem(LANGUAGE_STORAGE_KEY);
  } catch {
    return null;
  }
}

/** The language in force: the stored choice, else English. */
export function currentLanguage(): LanguageCode {
  return normalizeLanguage(readStoredLanguage());
}

export function hasStoredLanguage(): boolean {
  return readStoredLanguage() !== null;
}

/** Stores the choice and tells every mounted screen to re-render. */
export function chooseLanguage(requested: string): LanguageCode {
  const code = normalizeLanguage(requested);
  try {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, code);
  } catch {
    // Storage may be unavailable (private mode); the choice still applies to this page.
  }
  applyLanguage(code);
  window.dispatchEvent(new CustomEvent(LANGUAGE_EVENT, { detail: code }));
  return code;
}
