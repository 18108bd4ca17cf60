// What both bridges share: the interface they implement and the reply they unwrap.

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
