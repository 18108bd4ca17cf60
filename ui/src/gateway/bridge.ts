// The native backend is reached through one of two bridges with the same commands and answers:
// the desktop window's script message handler, or the loopback HTTP bridge of `serve`.
// A bridge rejects with the backend's message text and nothing else.

import type { Bridge } from './bridgeContract';
import { createDesktopBridge, hasDesktopBridge } from './desktopBridge';
import { createServeBridge, takeServeKey } from './serveBridge';

/** The bridge this page runs on, or null when it was opened outside the application. */
export function detectBridge(): Bridge | null {
  if (hasDesktopBridge()) return createDesktopBridge();
  const key = takeServeKey();
  return key ? createServeBridge(key) : null;
}
