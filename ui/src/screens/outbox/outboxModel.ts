// What the Outbox shows and offers for a message, kept apart from the screen so it can be tested.

import type { MessageStatus } from '../../gateway/outboxActions';

/** The filter choices above the table: every message, or those of one status. */
export const STATUS_FILTERS = ['all', 'queued', 'sent', 'failed', 'cancelled'] as const;

export type StatusFilter = (typeof STATUS_FILTERS)[number];

/** The statuses a paged `list` call asks for; undefined asks for every message. */
export const statusesOf = (filter: StatusFilter): readonly MessageStatus[] | undefined =>
  filter === 'all' ? undefined : [filter];

/**
 * A message not yet sent may be tried again at once: a failed one after its last attempt, a queued
 * one without waiting for the sender's next turn. Only one still queued may be given up; a failed
 * one already was, by the sender.
 */
export const canRetry = (status: string) => status === 'queued' || status === 'failed';
export const canCancel = (status: string) => status === 'queued';

/** A size in bytes as people read it: "930 bytes", "12.4 KB", "1.2 MB". */
export function fileSize(bytes: number): string {
  if (bytes < 1000) return `${bytes} ${bytes === 1 ? 'byte' : 'bytes'}`;
  if (bytes < 1_000_000) return `${(bytes / 1000).toFixed(1)} KB`;
  return `${(bytes / 1_000_000).toFixed(1)} MB`;
}
