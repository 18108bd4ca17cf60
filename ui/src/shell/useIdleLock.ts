import { useEffect } from 'react';
import { autoLockDelayMs } from '../lib/preferences';

/**
 * Locks after the chosen time (Settings, default 30 minutes; "never" never) without a pointer
 * press or key press anywhere in the window. The choice is read again at every press, so a new
 * choice counts from the next one.
 */
export function useIdleLock(onLock: () => void) {
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const reset = () => {
      clearTimeout(timer);
      const delay = autoLockDelayMs();
      timer = delay === null ? undefined : setTimeout(onLock, delay);
    };
    reset();
    window.addEventListener('pointerdown', reset, true);
    window.addEventListener('keydown', reset, true);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('pointerdown', reset, true);
      window.removeEventListener('keydown', reset, true);
    };
  }, [onLock]);
}
