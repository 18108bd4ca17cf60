import { useEffect, useMemo, useState } from 'react';
import { failureKind, gateway } from '../gateway/gateway';
import { nextAfter, readChanges, type FeedPosition } from '../lib/changeFeed';
import { createRemoteChanges } from '../lib/remoteChanges';

const READ_EVERY_MS = 500;
// A session that ran out comes back with the person's next action, never with a read of the feed:
// reading is not activity and must not keep a session alive. Until then, ask seldom.
const SESSION_WAIT_MS = 5000;

/**
 * Follows the change feed while the workspace is open: one read at a time, the next about half a
 * second after the last answer. Writes made elsewhere, or missed ones, read the screens again
 * through `refreshAll` and are announced to open forms through `remote`. `hostReachable` turns
 * false when any call finds the host unreachable, and true again when the feed reaches it.
 *
 * A backend without the feed answers its read with an ordinary failure; reading then stops.
 */
export function useChangeFeed(refreshAll: () => void) {
  const remote = useMemo(createRemoteChanges, []);
  const [hostReachable, setHostReachable] = useState(true);

  useEffect(
    () =>
      gateway.onFailure(({ kind }) => {
        if (kind === 'unreachable') setHostReachable(false);
      }),
    [],
  );

  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let position: FeedPosition | null = null;

    const readLater = (delayMs: number) => {
      timer = setTimeout(() => void read(), delayMs);
    };
    const read = async () => {
      let answer;
      try {
        answer = await gateway.changes(nextAfter(position));
      } catch (failure) {
        if (!live) return;
        const kind = failureKind(failure);
        // Any answer but "unreachable" came from the host (a session it no longer knows after a
        // restart, say): it is back.
        if (kind !== 'unreachable') setHostReachable(true);
        if (kind !== 'user') readLater(kind === 'session' ? SESSION_WAIT_MS : READ_EVERY_MS);
        return;
      }
      if (!live) return;
      const step = readChanges(position, answer);
      position = step.position;
      setHostReachable(step.connected);
      if (step.reload) {
        refreshAll();
        remote.announce();
      }
      readLater(READ_EVERY_MS);
    };

    void read();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [refreshAll, remote]);

  return { hostReachable, remote };
}
