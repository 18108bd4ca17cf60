import { describe, expect, it } from 'vitest';
import { amountInputText, formatMoney, parseAmount } from './amount';

describe('parseAmount', () => {
  it.each([
    ['12.5', 1250],
    ['0.05', 5],
    ['0', 0],
    ['7', 700],
    ['0.1', 10],
    ['19.99', 1999],
    ['10000000000', 1_000_000_000_000],
    ['0009.90', 990],
  ])('reads %s as %i minor units', (text, minor) => {
    expect(parseAmount(text)).toBe(minor);
  });

  it.each(['12.', '-5', '1.234', '', ' 5', '5 ', '.5', '1,5', '1e3', '٣'])(
    'refuses %j with the positive-amount message',
    (text) => {
      expect(() => parseAmount(text)).toThrow(
        'Enter a positive amount with at most two decimal places.',
      );
    },
  );

  it('refuses one cent above ten thousand million', () => {
    expect(() => parseAmount('10000000000.01')).toThrow('Amount is too large.');
    expect(() => parseAmount('99999999999999999999')).toThrow('Amount is too large.');
  });

  it('stays exact where floating point would not', () => {
    // 1.15 * 100 is 114.99999999999999 in binary floating point.
    expect(parseAmount('1.15')).toBe(115);
    expect(parseAmount('9999999999.99')).toBe(999_999_999_999);
  });
});

describe('formatMoney', () => {
  it.each([
    [123456, 'USD', '$1,234.56'],
    [5, 'USD', '$0.05'],
    [undefined, 'USD', '$0.00'],
    [-250, 'EUR', '-€2.50'],
  ])('shows %s %s as %s', (minor, currency, text) => {
    expect(formatMoney(minor, currency)).toBe(text);
  });

  it('uses the currency code when the formatter has no symbol', () => {
    expect(formatMoney(100000, 'LKR')).toMatch(/^LKR\s?1,000\.00$/);
  });
});

describe('amountInputText', () => {
  it.each([
    [1250, '12.50'],
    [5, '0.05'],
    [0, '0.00'],
  ])('shows %i as %s', (minor, text) => {
    expect(amountInputText(minor)).toBe(text);
  });
});
