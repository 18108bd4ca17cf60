import { describe, expect, it } from 'vitest';
import { LANGUAGES, applyLanguage, normalizeLanguage, textDirection, translate } from './i18n';
import { TRANSLATIONS, TRANSLATION_KEYS } from './translations';

describe('normalizeLanguage', () => {
  it.each([
    ['', 'en'],
    [null, 'en'],
    ['si', 'si'],
    ['si-LK', 'si'],
    ['SI_lk', 'si'],
    ['ta-IN', 'ta'],
    ['en-GB', 'en-GB'],
    ['EN-gb', 'en-GB'],
    ['en-US', 'en'],
    ['en-AU', 'en'],
    ['es-419', 'es'],
    ['fr-CA', 'fr'],
    ['de', 'de'],
    ['ar-EG', 'ar'],
    ['zh-Hant-TW', 'zh'],
    ['hi', 'hi'],
    ['ja-JP', 'ja'],
    ['pt-BR', 'en'],
    ['ru', 'en'],
  ])('maps %j to %s', (requested, code) => {
    expect(normalizeLanguage(requested)).toBe(code);
  });
});

describe('textDirection', () => {
  it.each([
    ['ar', 'rtl'],
    ['ar-EG', 'rtl'],
    ['AR_sa', 'rtl'],
    ['en', 'ltr'],
    ['en-GB', 'ltr'],
    ['si', 'ltr'],
    ['ta', 'ltr'],
    ['es', 'ltr'],
    ['fr', 'ltr'],
    ['de', 'ltr'],
    ['zh', 'ltr'],
    ['hi', 'ltr'],
    ['ja', 'ltr'],
    // Not offered: shown in English, so laid out left to right.
    ['he', 'ltr'],
    ['', 'ltr'],
    [null, 'ltr'],
  ])('lays %j out %s', (code, direction) => {
    expect(textDirection(code)).toBe(direction);
  });

  it('sets and clears right to left on the root as the language changes', () => {
    const root = { lang: '', dir: '' };
    const seen = (['de', 'ar', 'ja', 'ar', 'en'] as const).map((code) => {
      applyLanguage(code, root);
      return `${root.lang} ${root.dir}`;
    });
    expect(seen).toEqual(['de ltr', 'ar rtl', 'ja ltr', 'ar rtl', 'en ltr']);
  });
});

describe('translation table', () => {
  it('has 106 keys: the 17 sections, their descriptions and the frame words', () => {
    expect(TRANSLATION_KEYS).toHaveLength(106);
    expect(new Set(TRANSLATION_KEYS).size).toBe(106);
  });

  it('gives every key a non-empty text in each of the 11 languages', () => {
    expect(LANGUAGES).toHaveLength(11);
    for (const { code } of LANGUAGES) {
      for (const key of TRANSLATION_KEYS) {
        expect(TRANSLATIONS[code]?.[key]?.trim(), `${code} ${key}`).toBeTruthy();
      }
    }
  });

  it('keeps English texts equal to their keys except the overview and the descriptions', () => {
    for (const code of ['en', 'en-GB']) {
      for (const key of TRANSLATION_KEYS) {
        if (key === 'Dashboard' || key.startsWith('desc.')) continue;
        expect(translate(key, code)).toBe(key);
      }
      expect(translate('Dashboard', code)).toBe('Overview');
      expect(translate('desc.Audit logs', code)).toBe('A traceable history of sensitive actions.');
    }
  });
});

describe('translate', () => {
  it.each([
    ['Settings', 'de', 'Einstellungen'],
    ['Settings', 'de-AT', 'Einstellungen'],
    ['Sign out', 'fr', 'Se déconnecter'],
    ['Dashboard', 'en-GB', 'Overview'],
    ['Welcome back.', 'ja', 'Welcome back.'],
    ['Reports', 'xx', 'Reports'],
  ])('finds %s in %s as %s', (key, language, text) => {
    expect(translate(key, language)).toBe(text);
  });
});
