import { describe, expect, it } from 'vitest';
import { statusText, statusTone } from './status';

describe('status badge colours', () => {
  it.each([
    ['completed', 'green'],
    ['payment', 'green'],
    ['cancelled', 'red'],
    ['lost', 'red'],
    ['failed', 'red'],
    ['checked_out', 'amber'],
    ['open', 'amber'],
    ['pending', 'neutral'],
    ['Completed', 'neutral'],
  ])('%s is %s', (status, tone) => {
    expect(statusTone(status)).toBe(tone);
  });

  it.each([
    ['no_show', undefined, 'en', 'No-show'],
    ['checked_out', undefined, 'ja', '貸出中'],
    ['completed', 'maintenance_status', 'es', 'Completado'],
    ['completed', undefined, 'es', 'Completada'],
    ['some_new_state', undefined, 'en', 'some new state'],
  ] as const)('shows %s (%s) in %s as %s', (status, vocabulary, language, text) => {
    expect(statusText(status, vocabulary, language)).toBe(text);
  });
});
