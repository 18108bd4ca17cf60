import { describe, expect, it } from 'vitest';
import type { ChangesAnswer, FeedChange } from '../gateway/sharingActions';
import { nextAfter, readChanges, type FeedPosition } from './changeFeed';

const change = (sequence: number, mine: boolean): FeedChange => ({
  sequence,
  action: 'booking.create',
  ids: ['b1'],
  mine,
});

const answer = (fields: Partial<ChangesAnswer>): ChangesAnswer => ({
  epoch: 'E1',
  sequence: 0,
  reset: false,
  connected: true,
  changes: [],
  ...fields,
});

const at = (epoch: string, sequence: number): FeedPosition => ({ epoch, sequence });

describe('readChanges', () => {
  const cases: Array<{
    name: string;
    from: FeedPosition | null;
    answer: ChangesAnswer;
    reload: boolean;
    to: FeedPosition | null;
  }> = [
    {
      name: 'the first answer places the reader without a reload',
      from: null,
      answer: answer({ sequence: 40 }),
      reload: false,
      to: at('E1', 40),
    },
    {
      name: 'nothing new',
      from: at('E1', 40),
      answer: answer({ sequence: 40 }),
      reload: false,
      to: at('E1', 40),
    },
    {
      name: 'only own writes',
      from: at('E1', 40),
      answer: answer({ sequence: 42, changes: [change(41, true), change(42, true)] }),
      reload: false,
      to: at('E1', 42),
    },
    {
      name: 'a write made elsewhere among own ones',
      from: at('E1', 40),
      answer: answer({ sequence: 42, changes: [change(41, true), change(42, false)] }),
      reload: true,
      to: at('E1', 42),
    },
    {
      name: 'missed writes, as the feed says',
      from: at('E1', 40),
      answer: answer({ sequence: 9000, reset: true }),
      reload: true,
      to: at('E1', 9000),
    },
    {
      name: 'a restarted host whose new numbers already passed the old ones, unflagged',
      from: at('E1', 40),
      answer: answer({ epoch: 'E2', sequence: 55, changes: [change(55, true)] }),
      reload: true,
      to: at('E2', 55),
    },
    {
      name: 'a lost host keeps the position',
      from: at('E1', 40),
      answer: answer({ epoch: '', sequence: 0, connected: false }),
      reload: false,
      to: at('E1', 40),
    },
    {
      name: 'a host lost before the first answer leaves the reader unplaced',
      from: null,
      answer: answer({ connected: false }),
      reload: false,
      to: null,
    },
  ];

  it.each(cases)('$name', ({ from, answer, reload, to }) => {
    const step = readChanges(from, answer);
    expect(step.reload).toBe(reload);
    expect(step.position).toEqual(to);
    expect(step.connected).toBe(answer.connected);
  });
});

describe('nextAfter', () => {
  it('asks where the feed stands until placed, then continues from the last write seen', () => {
    expect(nextAfter(null)).toBeNull();
    expect(nextAfter(at('E1', 0))).toBe(0);
    expect(nextAfter(at('E1', 42))).toBe(42);
  });
});
