import { describe, expect, it } from 'vitest';
import { unknownPlaceholders } from './mailText';

describe('unknownPlaceholders', () => {
  it.each([
    ['Dear {customer}, booking {reference}', []],
    ['Dear {custmer}, {custmer} and {Reference}', ['{custmer}', '{Reference}']],
    ['Prices {in braces} stay prose; {} is empty', ['{}']],
    ['Open { brace and {customer}', []],
  ])('%s → %j', (text, unknown) => {
    expect(unknownPlaceholders(text, ['{customer}', '{reference}'])).toEqual(unknown);
  });
});
