// The change feed as the client reads it: where the reader stands and what each answer means for
// the screens. Pure, so its rules are tested apart from the polling.
//
// A position names the host's run (epoch) and the last write seen in it. The first answer only
// places the reader: the screens were read a moment ago. After that, the screens are read again
// when a write made elsewhere arrives, and whenever writes may have been missed: the feed says so
// (reset), or the epoch changed (the host restarted; its numbers started again, so no `after`
// from the old run can tell what is missing).

import type { ChangesAnswer } from '../gateway/sharingActions';

export interface FeedPosition {
  epoch: string;
  /** The last write seen: the next read's `after`. */
  sequence: number;
}

export interface FeedStep {
  /** Where the next read starts; null until the feed has answered once while connected. */
  position: FeedPosition | null;
  /** The open screens must read their records again. */
  reload: boolean;
  /** Whether the host answered; a desk that lost it keeps its position for later. */
  connected: boolean;
}

/** What `answer` means to a reader at `position`. */
export function readChanges(position: FeedPosition | null, answer: ChangesAnswer): FeedStep {
  if (!answer.connected) return { position, reload: false, connected: false };
  const next = { epoch: answer.epoch, sequence: answer.sequence };
  if (position === null) return { position: next, reload: false, connected: true };
  const missed = answer.reset || answer.epoch !== position.epoch;
  const elsewhere = answer.changes.some((change) => !change.mine);
  return { position: next, reload: missed || elsewhere, connected: true };
}

/** The `after` of the next read: null asks where the feed stands now. */
export const nextAfter = (position: FeedPosition | null): number | null =>
  position ? position.sequence : null;
