import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createLatestCall } from './latestCall';

describe('the latest call', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  /** A run whose answers the test gives, in any order. */
  function fakeRun() {
    const calls: Array<{
      request: string;
      resolve: (v: string) => void;
      reject: (e: Error) => void;
    }> = [];
    const run = (request: string) =>
      new Promise<string>((resolve, reject) => calls.push({ request, resolve, reject }));
    return { calls, run };
  }

  it('asks once editing pauses, with the newest request only', async () => {
    const { calls, run } = fakeRun();
    const call = createLatestCall(run, 300);
    call.ask('a');
    await vi.advanceTimersByTimeAsync(200);
    call.ask('ab');
    call.ask('ab');
    expect(call.state().pending).toBe(true);
    await vi.advanceTimersByTimeAsync(299);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.map((c) => c.request)).toEqual(['ab']);
    calls[0].resolve('priced ab');
    await vi.advanceTimersByTimeAsync(0);
    expect(call.state()).toEqual({
      answered: '"ab"',
      value: 'priced ab',
      error: '',
      pending: false,
    });
  });

  it('drops an answer that arrives after a newer request was made', async () => {
    const { calls, run } = fakeRun();
    const call = createLatestCall(run, 300);
    call.ask('old');
    await vi.advanceTimersByTimeAsync(300);
    call.ask('new');
    await vi.advanceTimersByTimeAsync(300);
    calls[1].resolve('priced new');
    calls[0].resolve('priced old');
    await vi.advanceTimersByTimeAsync(0);
    expect(call.state().value).toBe('priced new');
    expect(call.state().answered).toBe('"new"');
  });

  it('keeps the last answer while asking again, and reports a failure by its message', async () => {
    const { calls, run } = fakeRun();
    const call = createLatestCall(run, 300);
    call.ask('a');
    await vi.advanceTimersByTimeAsync(300);
    calls[0].resolve('priced a');
    await vi.advanceTimersByTimeAsync(0);
    call.ask('b');
    expect(call.state()).toMatchObject({ value: 'priced a', pending: true });
    await vi.advanceTimersByTimeAsync(300);
    calls[1].reject(new Error('Customer not found'));
    await vi.advanceTimersByTimeAsync(0);
    expect(call.state()).toEqual({
      answered: '"b"',
      value: null,
      error: 'Customer not found',
      pending: false,
    });
  });

  it('forgets everything for an incomplete request and after cancel', async () => {
    const { calls, run } = fakeRun();
    const call = createLatestCall(run, 300);
    call.ask('a');
    await vi.advanceTimersByTimeAsync(300);
    call.ask(null);
    calls[0].resolve('priced a');
    await vi.advanceTimersByTimeAsync(0);
    expect(call.state()).toEqual({ answered: null, value: null, error: '', pending: false });

    call.ask('b');
    call.cancel();
    await vi.advanceTimersByTimeAsync(300);
    expect(calls).toHaveLength(1);
    expect(call.state().pending).toBe(false);
  });
});
