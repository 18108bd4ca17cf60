// The loopback HTTP bridge of `korvel-rental serve`. The key arrives once in the URL fragment
// (#key=…); it is kept in session storage so a reload keeps working, and removed from the
// address bar so it is not copied along with the address.

import type { Bridge } from './bridgeContract';
import { unwrapReply } from './bridgeContract';

const KEY_STORAGE = 'korvel_serve_key';
const KEY_HEADER = 'X-Korvel-Key';

/** The bridge key from the fragment (preferred: it is newer) or from session storage. */
export function takeServeKey(): string | null {
  if (typeof window === 'undefined') return null;
  const fromFragment = new URLSearchParams(window.location.hash.replace(/^#/, '')).get('key');
  try {
    if (fromFragment) {
      sessionStorage.setItem(KEY_STORAGE, fromFragment);
      history.replaceState(null, '', window.location.pathname + window.location.search);
      return fromFragment;
    }
    return sessionStorage.getItem(KEY_STORAGE);
  } catch {
    return fromFragment;
  }
}

export function createServeBridge(key: string): Bridge {
  return {
    kind: 'serve',
    async invoke(cmd, args) {
      let response: Response;
      try {
        response = await fetch(`/ipc/${encodeURIComponent(cmd)}`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', [KEY_HEADER]: key },
          body: JSON.stringify(args),
          cache: 'no-store',
        });
      } catch {
        throw new Error('The Korvel Rental backend is not reachable. Start it again and reload.');
      }
      if (response.status === 403) {
        throw new Error(
          'This page is not connected to the running workspace. Open the address Korvel Rental printed.',
        );
      }
      const body: unknown = await response.json().catch(() => null);
      return unwrapReply(body);
    },
  };
}
