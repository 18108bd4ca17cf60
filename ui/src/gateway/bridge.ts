// The native backend is reached through one of two bridges with the same commands and answers:
// the desktop window's script message handler, or the loopback HTTP bridge of `serve`.
// A bridge rejects with the backend's message text and nothing else.

import { createDesktopBridge, hasDesktopBridge } from './desktopBridge';
import { createServeBridge, takeServeKey } from './serveBridge';

export type BridgeKind = 'desktop' | 'serve';

export interface Bridge {
  readonly kind: BridgeKind;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

/** The answer shape both bridges carry. */
export type BridgeReply = { ok: true; value: unknown } | { ok: false; error: string };

export function unwrapReply(reply: unknown): unknown {
  const answer = reply as Partial<{ ok: boolean; value: unknown; error: unknown }> | null;
  if (answer && answer.ok === true) return answer.value ?? null;
  const error = answer?.error;
  throw new Error(
    typeof error === 'string' && error !== '' ? error : 'Unexpected answer from the backend',
  );
}

/** The bridge this page runs on, or null when it was opened outside the application. */
export function detectBridge(): Bridge | null {
  if (hasDesktopBridge()) return createDesktopBridge();
  const key = takeServeKey();
  return key ? createServeBridge(key) : null;
}
