import { useCallback, useEffect, useState } from 'react';
import { gateway } from '../gateway/gateway';
import type { OutboxMessage } from '../gateway/outboxActions';
import { useLoad, type Loaded } from './useLoad';

/** How often a message still waiting for the sender is read again. */
export const MESSAGE_POLL_MS = 1500;

/** True once the sender is done with a message: nothing about it changes on its own any more. */
export const isSettled = (message: Pick<OutboxMessage, 'status'>) => message.status !== 'queued';

/**
 * One outbox message, read again every moment while it is still queued, so a screen shows it
 * being sent or failing without the user asking. No id: nothing is read.
 */
export function useOutboxMessage(id: string | null): Loaded<OutboxMessage | null> {
  const [tick, setTick] = useState(0);
  const load = useCallback(
    () => (id ? gateway.execute('outbox.message', { id }) : Promise.resolve(null)),
    [id],
  );
  const loaded = useLoad(load, tick);
  const message = loaded.value;
  const waiting = !loaded.loading && message != null && !isSettled(message);

  useEffect(() => {
    if (!waiting) return;
    const timer = window.setTimeout(() => setTick((n) => n + 1), MESSAGE_POLL_MS);
    return () => window.clearTimeout(timer);
  }, [waiting, message]);

  return loaded;
}
