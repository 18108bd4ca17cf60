import { describe, expect, it } from 'vitest';
import { SECTIONS, sectionsFor } from './sections';
import { matchShortcut, type KeyInput } from './shortcuts';

const key = (code: string, mods: Partial<KeyInput> = {}): KeyInput => ({
  key: code.startsWith('Key')
    ? code.slice(3).toLowerCase()
    : code.startsWith('Digit')
      ? code.slice(5)
      : code,
  code,
  altKey: false,
  ctrlKey: false,
  shiftKey: false,
  metaKey: false,
  altGraph: false,
  ...mods,
});

const admin = { sections: sectionsFor('administrator'), dialogOpen: false, editableFocus: false };
const auditor = { sections: sectionsFor('auditor'), dialogOpen: false, editableFocus: false };

describe('matchShortcut', () => {
  it.each([
    [key('Digit1', { altKey: true }), { type: 'section', key: 'Dashboard' }],
    [key('Digit0', { altKey: true }), { type: 'section', key: 'Invoices' }],
    [key('KeyE', { altKey: true, shiftKey: true }), { type: 'section', key: 'Employees' }],
    [key('KeyB', { altKey: true, shiftKey: true }), { type: 'section', key: 'Backup and restore' }],
    [key('KeyP', { altKey: true, shiftKey: true }), { type: 'section', key: 'Planner' }],
    [key('Comma', { altKey: true, key: ',' }), { type: 'section', key: 'Settings' }],
    [key('KeyE', { altKey: true }), { type: 'export' }],
    [key('KeyB', { altKey: true }), { type: 'scanner' }],
    [key('KeyT', { altKey: true }), { type: 'theme' }],
    [key('KeyF', { ctrlKey: true }), { type: 'search' }],
    [key('KeyL', { ctrlKey: true }), { type: 'lock' }],
    [key('Slash', { ctrlKey: true, key: '/' }), { type: 'shortcuts' }],
    [key('F1'), { type: 'shortcuts' }],
  ])('maps %o for an administrator', (input, action) => {
    expect(matchShortcut(input, admin)).toEqual(action);
  });

  it('opens every section by a shortcut of its own', () => {
    const all = { sections: SECTIONS, dialogOpen: false, editableFocus: false };
    for (const section of SECTIONS) {
      const code = /^\d$/.test(section.shortcutKey)
        ? `Digit${section.shortcutKey}`
        : `Key${section.shortcutKey}`;
      expect(matchShortcut(key(code, { altKey: true, shiftKey: section.shift }), all)).toEqual({
        type: 'section',
        key: section.key,
      });
    }
  });

  it('offers only the sections of the role', () => {
    expect(matchShortcut(key('KeyE', { altKey: true, shiftKey: true }), auditor)).toBeNull();
    expect(matchShortcut(key('KeyP', { altKey: true, shiftKey: true }), auditor)).toBeNull();
    expect(matchShortcut(key('KeyA', { altKey: true, shiftKey: true }), auditor)).toEqual({
      type: 'section',
      key: 'Audit logs',
    });
    expect(matchShortcut(key('Comma', { altKey: true, key: ',' }), auditor)).toBeNull();
  });

  it('stays quiet with an extra modifier, AltGr or Meta', () => {
    expect(matchShortcut(key('Digit2', { altKey: true, ctrlKey: true }), admin)).toBeNull();
    expect(matchShortcut(key('Digit2', { altKey: true, metaKey: true }), admin)).toBeNull();
    expect(matchShortcut(key('Digit2', { altKey: true, altGraph: true }), admin)).toBeNull();
    expect(matchShortcut(key('KeyT', { altKey: true, shiftKey: true }), admin)).toBeNull();
    expect(matchShortcut(key('KeyL', { ctrlKey: true, shiftKey: true }), admin)).toBeNull();
  });

  it('keeps page shortcuts off in fields and dialogs but still locks and shows the reference', () => {
    for (const context of [
      { ...admin, dialogOpen: true },
      { ...admin, editableFocus: true },
    ]) {
      expect(matchShortcut(key('Digit2', { altKey: true }), context)).toBeNull();
      expect(matchShortcut(key('KeyF', { ctrlKey: true }), context)).toBeNull();
      expect(matchShortcut(key('KeyL', { ctrlKey: true }), context)).toEqual({ type: 'lock' });
      expect(matchShortcut(key('F1'), context)).toEqual({ type: 'shortcuts' });
    }
  });
});
