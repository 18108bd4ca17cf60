// Writes made at another desk reach the open screens two ways: lists and panels read again through
// the workspace's refresh counter, and whatever holds a form hears of them here, so it can keep
// what the person is typing and offer a reload instead of being reloaded underneath them.

import { createContext, useContext, useEffect, useRef } from 'react';

export interface RemoteChanges {
  /** Calls `listener` after each batch of writes made elsewhere; answers the unsubscribe. */
  subscribe(listener: () => void): () => void;
}

/** The workspace's announcer: `announce` tells every subscriber at once. */
export function createRemoteChanges(): RemoteChanges & { announce(): void } {
  const listeners = new Set<() => void>();
  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    announce: () => listeners.forEach((listener) => listener()),
  };
}

// Outside a workspace (sign-in, set-up) nothing is announced.
const RemoteChangesContext = createContext<RemoteChanges>({ subscribe: () => () => undefined });

export const RemoteChangesProvider = RemoteChangesContext.Provider;

/** Runs the latest `onChange` after each batch of writes made at another desk. */
export function useRemoteChanges(onChange: () => void): void {
  const source = useContext(RemoteChangesContext);
  const latest = useRef(onChange);
  useEffect(() => {
    latest.current = onChange;
  });
  useEffect(() => source.subscribe(() => latest.current()), [source]);
}
