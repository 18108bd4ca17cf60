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
import type { Bridge, BridgeKind } from './bridgeContract';
import { failureKind } from './bridgeContract';
import { detectBridge } from './bridge';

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
}

export function createGateway(bridge: Bridge | null): Gateway {
  let sessionToken = '';

  const invoke = async (command: string, args: Record<string, unknown>) => {
    if (!bridge) throw new Error(OFFLINE_MESSAGE);
    return bridge.invoke(command, args);
  };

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
  };
}

/** The page's one gateway. */
export const gateway: Gateway = createGateway(detectBridge());
