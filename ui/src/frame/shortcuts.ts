// Workspace keyboard shortcuts. Page shortcuts apply only when no dialog is open, focus is not in
// an editable field and no modifier beyond the listed ones is held (AltGr and Meta disable them).

import type { Section, SectionKey } from './sections';

export type ShortcutAction =
  | { type: 'section'; key: SectionKey }
  | { type: 'new' }
  | { type: 'export' }
  | { type: 'import' }
  | { type: 'scanner' }
  | { type: 'toggle-view' }
  | { type: 'theme' }
  | { type: 'refresh' }
  | { type: 'notifications' }
  | { type: 'tour' }
  | { type: 'updates' }
  | { type: 'search' }
  | { type: 'shortcuts' }
  | { type: 'lock' };

export interface KeyInput {
  key: string;
  code: string;
  altKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
  altGraph: boolean;
}

export interface ShortcutContext {
  /** Sections visible to the role. */
  sections: readonly Section[];
  dialogOpen: boolean;
  editableFocus: boolean;
}

// Alt+digit and Alt+letter are read from the physical key, since Alt changes the character on
// some layouts.
function keyName(input: KeyInput): string {
  if (/^Digit\d$/.test(input.code)) return input.code.slice(5);
  if (/^Key[A-Z]$/.test(input.code)) return input.code.slice(3);
  if (input.code === 'Comma') return ',';
  return input.key.length === 1 ? input.key.toUpperCase() : input.key;
}

export function matchShortcut(input: KeyInput, context: ShortcutContext): ShortcutAction | null {
  if (input.metaKey || input.altGraph) return null;
  const name = keyName(input);

  // These work everywhere, even inside fields and dialogs.
  if (input.ctrlKey && !input.altKey) {
    if (input.key === '/' || input.key === '?' || name === '/') return { type: 'shortcuts' };
    if (name === 'L' && !input.shiftKey) return { type: 'lock' };
  }
  if (input.key === 'F1' && !input.ctrlKey && !input.altKey && !input.shiftKey)
    return { type: 'shortcuts' };

  if (context.dialogOpen || context.editableFocus) return null;

  if (input.ctrlKey && !input.altKey && !input.shiftKey && name === 'F') return { type: 'search' };
  if (!input.altKey || input.ctrlKey) return null;

  const section = context.sections.find(
    (candidate) => candidate.shortcutKey === name && candidate.shift === input.shiftKey,
  );
  if (section) return { type: 'section', key: section.key };
  if (input.shiftKey) return null;

  switch (name) {
    case ',':
      return context.sections.some((s) => s.key === 'Settings')
        ? { type: 'section', key: 'Settings' }
        : null;
    case 'N':
      return { type: 'new' };
    case 'E':
      return { type: 'export' };
    case 'I':
      return { type: 'import' };
    case 'B':
      return { type: 'scanner' };
    case 'V':
      return { type: 'toggle-view' };
    case 'T':
      return { type: 'theme' };
    case 'R':
      return { type: 'refresh' };
    case 'J':
      return { type: 'notifications' };
    case 'G':
      return { type: 'tour' };
    case 'U':
      return { type: 'updates' };
    default:
      return null;
  }
}

/** Whether keyboard focus is in a field that takes typing. */
export function isEditable(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLElement && element.isContentEditable) return true;
  const tag = element.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag !== 'INPUT') return false;
  const type = (element as HTMLInputElement).type;
  return !['button', 'checkbox', 'radio', 'submit', 'reset', 'range', 'color', 'file'].includes(
    type,
  );
}
