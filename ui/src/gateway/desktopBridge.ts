// The desktop window: requests go to WebKit's script message handler "korvel" as
// {id, cmd, args}; the shell answers each by calling window.__korvelReply(id, reply) with
// {ok, value} or {ok, error}.

import type { Bridge, BridgeReply } from './bridgeContract';
import { unwrapReply } from './bridgeContract';

interface MessageHandler {
  postMessage(message: unknown): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { korvel?: MessageHandler } };
    __korvelReply?: (id: number, reply: BridgeReply) => void;
  }
}

export function hasDesktopBridge(): boolean {
  return typeof window !== 'undefined' && window.webkit?.messageHandlers?.korvel !== undefined;
}

export function createDesktopBridge(): Bridge {
  const handler = window.webkit!.messageHandlers!.korvel!;
  const pending = new Map<
    number,
    { resolve: (value: unknown) => void; reject: (e: Error) => void }
  >();
  let nextId = 1;

  window.__korvelReply = (id, reply) => {
    const waiting = pending.get(id);
    if (!waiting) return;
    pending.delete(id);
    try {
      waiting.resolve(unwrapReply(reply));
    } catch (error) {
      waiting.reject(error as Error);
    }
  };

  return {
    kind: 'desktop',
    invoke(cmd, args) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        try {
          handler.postMessage({ id, cmd, args });
        } catch (error) {
          pending.delete(id);
          reject(error instanceof Error ? error : new Error(String(error)));
        }
      });
    },
  };
}
