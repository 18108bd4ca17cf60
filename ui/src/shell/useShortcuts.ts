import { useEffect, useRef } from 'react';
import type { Section } from '../frame/sections';
import { isEditable, matchShortcut, type ShortcutAction } from '../frame/shortcuts';
import { isDialogOpen } from '../widgets/Modal';

/**
 * Listens for the workspace's keyboard shortcuts and hands each recognised one to `run`. The
 * latest `run` is always used, so callers need not keep it stable.
 */
export function useShortcuts(sections: readonly Section[], run: (action: ShortcutAction) => void) {
  const latest = useRef(run);
  useEffect(() => {
    latest.current = run;
  });

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = matchShortcut(
        {
          key: event.key,
          code: event.code,
          altKey: event.altKey,
          ctrlKey: event.ctrlKey,
          shiftKey: event.shiftKey,
          metaKey: event.metaKey,
          altGraph: event.getModifierState?.('AltGraph') ?? false,
        },
        { sections, dialogOpen: isDialogOpen(), editableFocus: isEditable(document.activeElement) },
      );
      if (!action) return;
      event.preventDefault();
      latest.current(action);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [sections]);
}
