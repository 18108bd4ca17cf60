// The client gateway: every backend call goes through `execute`, which adds the session token and,
// when the session has expired or been locked, signs the remembered user in once and repeats.

import type {
  Actions,
  ActionName,
  GoogleSignup,
  PagedActions,
  SignedInUser,
  UpdateCheck,
} from './actions';
import type { Bridge, BridgeKind, FailureKind } from './bridgeContract';
import { failureKind } from './bridgeContract';
import { detectBridge } from './bridge';
import type { ChangesAnswer, DeskCommands, SharingStatus } from './sharingActions';

export { failureKind };
export type { FailureKind } from './bridgeContract';

export const OFFLINE_MESSAGE =
  'Open Korvel Rental in the desktop application. Database access is available only through the secure native backend.';

// Sign-in actions must not try to sign in again: their own failure is the answer.
const NO_RESTORE: ReadonlySet<string> = new Set(['session.restore', 'logout', 'login', 'setup']);

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

const asError = (error: unknown) => (error instanceof Error ? error : new Error(errorText(error)));

/** A failed call as the frame hears of it, whichever screen made it. */
export interface CallFailure {
  kind: FailureKind;
  message: string;
}

export interface Gateway {
  /** Which bridge the page runs on; null outside the application. */
  readonly bridgeKind: BridgeKind | null;
  token(): string;
  setToken(token: string): void;
  clearToken(): void;
  /** The paged form of an action: the payload's `limit` asks for one page. */
  execute<A extends keyof PagedActions>(
    action: A,
    payload: PagedActions[A]['payload'],
  ): Promise<PagedActions[A]['result']>;
  execute<A extends ActionName>(
    action: A,
    ...payload: Actions[A]['payload'] extends Record<string, never>
      ? [payload?: Actions[A]['payload']]
      : [payload: Actions[A]['payload']]
  ): Promise<Actions[A]['result']>;
  startGoogleSignup(): Promise<GoogleSignup>;
  startGoogleLogin(linkToken: string | null): Promise<SignedInUser>;
  portalUpdate(installVersion?: string): Promise<UpdateCheck>;
  /** A native command outside `execute` (window and dialog operations of the desktop shell). */
  invokeNative(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** The writes committed after `after` (null: where the feed stands now), for this session. */
  changes(after: number | null): Promise<ChangesAnswer>;
  /** Starts or stops sharing this computer's own workspace with desks (administrators, owners). */
  share(start: boolean): Promise<SharingStatus>;
  /** A command of joining a workspace another computer shares. */
  deskCommand<C extends keyof DeskCommands>(
    command: C,
    args: DeskCommands[C]['args'],
  ): Promise<DeskCommands[C]['result']>;
  /**
   * Calls `listener` with every failed call, before the caller sees it: a desk's lost host or its
   * removal concerns the whole frame, not only the screen that asked. Answers the unsubscribe.
   */
  onFailure(listener: (failure: CallFailure) => void): () => void;
}

export function createGateway(bridge: Bridge | null): Gateway {
  let sessionToken = '';
  const failureListeners = new Set<(failure: CallFailure) => void>();

  const invoke = async (command: string, args: Record<string, unknown>) => {
    if (!bridge) throw new Error(OFFLINE_MESSAGE);
    try {
      return await bridge.invoke(command, args);
    } catch (error) {
      const failure = { kind: failureKind(error), message: errorText(error) };
      failureListeners.forEach((listener) => listener(failure));
      throw error;
    }
  };

  function deskCommand<C extends keyof DeskCommands>(command: C, args: DeskCommands[C]['args']) {
    return invoke(command, args) as Promise<DeskCommands[C]['result']>;
  }

  const run = (action: string, token: string, payload: unknown) =>
    invoke('execute', { action, token, payload });

  async function execute(action: string, payload: unknown = {}): Promise<unknown> {
    try {
      return await run(action, sessionToken, payload);
    } catch (error) {
      // The first failure is the answer unless the session ran out and one restore brings it back.
      const failure = asError(error);
      if (failureKind(failure) !== 'session' || NO_RESTORE.has(action)) throw failure;
      let restored: unknown;
      try {
        restored = await run('session.restore', '', {});
      } catch {
        throw failure;
      }
      const token = (restored as Partial<SignedInUser> | null)?.token;
      if (typeof token !== 'string' || token === '') throw failure;
      sessionToken = token;
      return run(action, sessionToken, payload);
    }
  }

  return {
    bridgeKind: bridge?.kind ?? null,
    token: () => sessionToken,
    setToken: (token) => {
      sessionToken = token;
    },
    clearToken: () => {
      sessionToken = '';
    },
    execute: execute as Gateway['execute'],
    startGoogleSignup: () =>
      invoke('start_google_login', { signup: true }) as Promise<GoogleSignup>,
    startGoogleLogin: (linkToken) =>
      invoke('start_google_login', { linkToken }) as Promise<SignedInUser>,
    portalUpdate: (installVersion) =>
      invoke(
        'portal_update',
        installVersion === undefined
          ? { token: sessionToken }
          : { token: sessionToken, installVersion },
      ) as Promise<UpdateCheck>,
    invokeNative: (command, args = {}) => invoke(command, args),
    changes: (after) => invoke('changes', { token: sessionToken, after }) as Promise<ChangesAnswer>,
    share: (start) =>
      invoke(start ? 'sharing_start' : 'sharing_stop', {
        token: sessionToken,
      }) as Promise<SharingStatus>,
    deskCommand,
    onFailure: (listener) => {
      failureListeners.add(listener);
      return () => failureListeners.delete(listener);
    },
  };
}

/** The page's one gateway. */
export const gateway: Gateway = createGateway(detectBridge());
