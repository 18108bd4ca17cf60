// What both bridges share: the interface they implement and the reply they unwrap.

export type BridgeKind = 'desktop' | 'serve';

export interface Bridge {
  readonly kind: BridgeKind;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

/**
 * What a failure means to the client, as the backend names it beside the message. At a desk,
 * `unreachable`: the host did not answer; `revoked`: the host no longer lets this desk in.
 */
export type FailureKind =
  | 'user'
  | 'session'
  | 'locked'
  | 'interrupted'
  | 'cancelled'
  | 'confirm_password'
  | 'unreachable'
  | 'revoked';

const KINDS: ReadonlySet<string> = new Set<FailureKind>([
  'user',
  'session',
  'locked',
  'interrupted',
  'cancelled',
  'confirm_password',
  'unreachable',
  'revoked',
]);

/** A failure the backend answered: the message is for the person, the kind for the code. */
export class BackendError extends Error {
  readonly kind: FailureKind;
  constructor(message: string, kind: FailureKind) {
    super(message);
    this.name = 'BackendError';
    this.kind = kind;
  }
}

/** The kind of any failure; one that did not come from the backend is the user's to read. */
export const failureKind = (error: unknown): FailureKind =>
  error instanceof BackendError ? error.kind : 'user';

/** The answer shape both bridges carry. */
export type BridgeReply =
  { ok: true; value: unknown } | { ok: false; error: string; kind?: FailureKind };

export function unwrapReply(reply: unknown): unknown {
  const answer = reply as Partial<{
    ok: boolean;
    value: unknown;
    error: unknown;
    kind: unknown;
  }> | null;
  if (answer && answer.ok === true) return answer.value ?? null;
  const error = answer?.error;
  const kind = typeof answer?.kind === 'string' && KINDS.has(answer.kind) ? answer.kind : 'user';
  throw new BackendError(
    typeof error === 'string' && error !== '' ? error : 'Unexpected answer from the backend',
    kind as FailureKind,
  );
}
