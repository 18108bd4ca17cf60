import { describe, expect, it } from 'vitest';
import type { Bridge, FailureKind } from './bridgeContract';
import { BackendError, unwrapReply } from './bridgeContract';
import { OFFLINE_MESSAGE, createGateway } from './gateway';

interface Call {
  command: string;
  args: Record<string, unknown>;
}

/** A bridge answering from a script: each entry either returns a value or fails as the backend
 * does, with a text and its kind ("user" unless given). */
function scriptedBridge(script: Array<{ value: unknown } | { error: string; kind?: FailureKind }>) {
  const calls: Call[] = [];
  const bridge: Bridge = {
    kind: 'serve',
    async invoke(command, args) {
      calls.push({ command, args });
      const next = script.shift();
      if (!next) throw new Error('unexpected call');
      if ('error' in next) throw new BackendError(next.error, next.kind ?? 'user');
      return next.value;
    },
  };
  return { bridge, calls };
}

const LOCKED = 'Session locked. Sign in to continue.';
const EXPIRED = 'Session expired. Sign in to continue.';

describe('gateway session restore', () => {
  it.each([LOCKED, EXPIRED])('retries once with the restored token after %j', async (message) => {
    const { bridge, calls } = scriptedBridge([
      { error: message, kind: 'session' },
      { value: { token: 'fresh', id: 'u1', name: 'Ann', role: 'staff' } },
      { value: 3 },
    ]);
    const gateway = createGateway(bridge);
    gateway.setToken('stale');
    await expect(gateway.execute('booking.pending_count')).resolves.toBe(3);
    expect(calls.map((c) => [c.args.action, c.args.token])).toEqual([
      ['booking.pending_count', 'stale'],
      ['session.restore', ''],
      ['booking.pending_count', 'fresh'],
    ]);
    expect(calls[1].args.payload).toEqual({});
    expect(gateway.token()).toBe('fresh');
  });

  it.each(['login', 'logout', 'setup', 'session.restore'] as const)(
    'does not retry %s',
    async (action) => {
      const { bridge, calls } = scriptedBridge([{ error: LOCKED, kind: 'session' }]);
      const gateway = createGateway(bridge);
      const payload =
        action === 'login' ? { username: 'a', password: 'b', remember: 'yes' as const } : {};
      const untyped = gateway.execute as unknown as (a: string, p: unknown) => Promise<unknown>;
      await expect(untyped(action, payload)).rejects.toThrow(LOCKED);
      expect(calls).toHaveLength(1);
    },
  );

  it('fails with the first error when the restore answers null or fails', async () => {
    for (const restore of [{ value: null }, { value: { token: '' } }, { error: 'disk on fire' }]) {
      const { bridge, calls } = scriptedBridge([{ error: EXPIRED, kind: 'session' }, restore]);
      const gateway = createGateway(bridge);
      await expect(gateway.execute('settings')).rejects.toThrow(EXPIRED);
      expect(calls).toHaveLength(2);
    }
  });

  it('answers the repeated call failure without a second restore', async () => {
    const { bridge, calls } = scriptedBridge([
      { error: LOCKED, kind: 'session' },
      { value: { token: 'fresh' } },
      { error: LOCKED, kind: 'session' },
    ]);
    const gateway = createGateway(bridge);
    await expect(gateway.execute('settings')).rejects.toThrow(LOCKED);
    expect(calls).toHaveLength(3);
  });

  it('goes by the kind, never the words', async () => {
    const { bridge, calls } = scriptedBridge([{ error: LOCKED, kind: 'user' }]);
    await expect(createGateway(bridge).execute('settings')).rejects.toThrow(LOCKED);
    expect(calls).toHaveLength(1);
  });

  it('passes other failures through unchanged', async () => {
    const { bridge, calls } = scriptedBridge([{ error: 'Your role does not permit this action' }]);
    await expect(createGateway(bridge).execute('list', { kind: 'audit' })).rejects.toThrow(
      'Your role does not permit this action',
    );
    expect(calls).toHaveLength(1);
  });

  it('sends action, token and payload to the execute command', async () => {
    const { bridge, calls } = scriptedBridge([{ value: [] }]);
    const gateway = createGateway(bridge);
    gateway.setToken('t1');
    await gateway.execute('list', { kind: 'customers' });
    expect(calls).toEqual([
      { command: 'execute', args: { action: 'list', token: 't1', payload: { kind: 'customers' } } },
    ]);
  });
});

describe('gateway failure listeners', () => {
  it('hear every failed call with its kind, including those a restore answers, until they leave', async () => {
    const { bridge } = scriptedBridge([
      { error: 'No host', kind: 'unreachable' },
      { error: EXPIRED, kind: 'session' },
      { value: { token: 'fresh' } },
      { value: 1 },
      { error: 'Desk removed', kind: 'revoked' },
    ]);
    const gateway = createGateway(bridge);
    const heard: Array<[string, string]> = [];
    const leave = gateway.onFailure(({ kind, message }) => heard.push([kind, message]));
    await expect(gateway.changes(null)).rejects.toThrow('No host');
    await expect(gateway.execute('booking.pending_count')).resolves.toBe(1);
    leave();
    await expect(gateway.deskCommand('desk_discover', {})).rejects.toThrow('Desk removed');
    expect(heard).toEqual([
      ['unreachable', 'No host'],
      ['session', EXPIRED],
    ]);
  });

  it('sends the session token with each read of the change feed', async () => {
    const { bridge, calls } = scriptedBridge([{ value: {} }, { value: {} }]);
    const gateway = createGateway(bridge);
    gateway.setToken('t1');
    await gateway.changes(null);
    await gateway.changes(7);
    expect(calls).toEqual([
      { command: 'changes', args: { token: 't1', after: null } },
      { command: 'changes', args: { token: 't1', after: 7 } },
    ]);
  });
});

describe('gateway without a bridge', () => {
  it('fails every call with the offline message', async () => {
    const gateway = createGateway(null);
    expect(gateway.bridgeKind).toBeNull();
    await expect(gateway.execute('startup')).rejects.toThrow(OFFLINE_MESSAGE);
    await expect(gateway.startGoogleLogin(null)).rejects.toThrow(OFFLINE_MESSAGE);
  });
});

describe('bridge replies', () => {
  it('carry the kind beside the message', () => {
    const cases: Array<[unknown, string, FailureKind]> = [
      [{ ok: false, error: EXPIRED, kind: 'session' }, EXPIRED, 'session'],
      [{ ok: false, error: 'database is locked', kind: 'locked' }, 'database is locked', 'locked'],
      [{ ok: false, error: 'Coupon is invalid' }, 'Coupon is invalid', 'user'],
      [{ ok: false, error: 'No host', kind: 'unreachable' }, 'No host', 'unreachable'],
      [{ ok: false, error: 'Desk removed', kind: 'revoked' }, 'Desk removed', 'revoked'],
      [{ ok: false, error: 'odd', kind: 'novel' }, 'odd', 'user'],
      [null, 'Unexpected answer from the backend', 'user'],
    ];
    for (const [reply, message, kind] of cases) {
      let thrown: unknown;
      try {
        unwrapReply(reply);
      } catch (error) {
        thrown = error;
      }
      expect(thrown).toBeInstanceOf(BackendError);
      expect((thrown as BackendError).message).toBe(message);
      expect((thrown as BackendError).kind).toBe(kind);
    }
  });
});
