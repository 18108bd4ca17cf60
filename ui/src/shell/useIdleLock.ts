import { useEffect } from 'react';

const IDLE_LOCK_MS = 1_800_000;

/** Locks after 30 minutes without a pointer press or key press anywhere in the window. */
export function useIdleLock(onLock: () => void) {
  useEffect(() => {
    let timer = setTimeout(onLock, IDLE_LOCK_MS);
    const reset = () => {
      clearTimeout(timer);
      timer = setTimeout(onLock, IDLE_LOCK_MS);
    };
    window.addEventListener('pointerdown', reset, true);
    window.addEventListener('keydown', reset, true);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('pointerdown', reset, true);
      window.removeEventListener('keydown', reset, true);
    };
  }, [onLock]);
}
