import { describe, expect, it } from 'vitest';
import { statusText, statusTone } from './status';

describe('status badge colours', () => {
  it.each([
    ['completed', 'green'],
    ['payment', 'green'],
    ['cancelled', 'red'],
    ['lost', 'red'],
    ['checked_out', 'amber'],
    ['open', 'amber'],
    ['pending', 'neutral'],
    ['Completed', 'neutral'],
  ])('%s is %s', (status, tone) => {
    expect(statusTone(status)).toBe(tone);
  });

  it('shows underscores as spaces', () => {
    expect(statusText('no_show')).toBe('no show');
  });
});
