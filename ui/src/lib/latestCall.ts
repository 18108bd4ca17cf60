// A caller for answers that follow what the user is typing: it waits for a pause, asks for the
// newest request only and believes only the answer to it, so a slow earlier answer never
// replaces a newer one.

import { errorText } from '../gateway/gateway';

export interface LatestState<T> {
  /** The request (as JSON) that `value` or `error` answers; null when there is none. */
  answered: string | null;
  value: T | null;
  /** The failure's message; "" with a value. */
  error: string;
  /** A newer request waits for the pause or for its answer. */
  pending: boolean;
}

export interface LatestCall<Request, T> {
  subscribe(listener: () => void): () => void;
  /** The current state; the same object until something changes. */
  state(): LatestState<T>;
  /**
   * Asks for `request` once no other request came for the delay; the same request again changes
   * nothing, and null asks for nothing and forgets the last answer.
   */
  ask(request: Request | null): void;
  /** Forgets a waiting request and drops every answer still on its way. */
  cancel(): void;
}

/**
 * Calls `run` for the newest request after a pause: every request takes a new ticket and only the
 * newest ticket's answer is kept, so a slow earlier answer never replaces a newer one.
 */
export function createLatestCall<Request, T>(
  run: (request: Request) => Promise<T>,
  delayMs: number,
): LatestCall<Request, T> {
  let state: LatestState<T> = { answered: null, value: null, error: '', pending: false };
  let asked: string | undefined;
  let ticket = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const listeners = new Set<() => void>();

  const update = (change: Partial<LatestState<T>>) => {
    state = { ...state, ...change };
    listeners.forEach((listener) => listener());
  };

  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    state: () => state,
    ask(request) {
      const key = JSON.stringify(request);
      if (key === asked) return;
      asked = key;
      clearTimeout(timer);
      const mine = ++ticket;
      if (request === null) {
        update({ answered: null, value: null, error: '', pending: false });
        return;
      }
      if (!state.pending) update({ pending: true });
      timer = setTimeout(() => {
        run(request).then(
          (value) => mine === ticket && update({ answered: key, value, error: '', pending: false }),
          (failure) =>
            mine === ticket &&
            update({ answered: key, value: null, error: errorText(failure), pending: false }),
        );
      }, delayMs);
    },
    cancel() {
      clearTimeout(timer);
      ticket += 1;
      asked = undefined;
      if (state.pending) update({ pending: false });
    },
  };
}
