import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  applyStoredTextSize,
  autoLockDelayMs,
  chosenPaymentMethods,
  readPaymentMethods,
} from './preferences';

afterEach(() => vi.unstubAllGlobals());

const storing = (entries: Record<string, string>) =>
  vi.stubGlobal('localStorage', { getItem: (key: string) => entries[key] ?? null });

describe('auto-lock delay', () => {
  it.each([
    [null, 30 * 60_000],
    ['15', 15 * 60_000],
    ['30', 30 * 60_000],
    ['60', 60 * 60_000],
    ['never', null],
    ['0', 30 * 60_000],
    ['-5', 30 * 60_000],
    ['ten', 30 * 60_000],
    ['1.5', 30 * 60_000],
  ])('%j waits %s ms', (stored, delay) => {
    expect(autoLockDelayMs(stored)).toBe(delay);
  });

  it('reads the stored choice', () => {
    storing({ korvel_auto_lock: '15' });
    expect(autoLockDelayMs()).toBe(15 * 60_000);
  });
});

describe('text size at start', () => {
  it.each([
    ['16px', '16px'],
    ['13px', '13px'],
    ['99px', ''],
    [undefined, ''],
  ])('a stored %s sets %j', (stored, applied) => {
    storing(stored === undefined ? {} : { korvel_text_size: stored });
    const root = { style: { fontSize: '' } };
    applyStoredTextSize(root);
    expect(root.style.fontSize).toBe(applied);
  });
});

describe('payment methods', () => {
  it.each([
    ['Cash, Card, Bank transfer', ['cash', 'card', 'bank'], []],
    ['card;  CASH ', ['card', 'cash'], []],
    ['Efectivo, Banküberweisung', ['cash', 'bank'], []],
    ['Cash, Cheque, cash', ['cash'], ['Cheque']],
    ['', [], []],
  ])('%j names %j', (text, methods, unknown) => {
    expect(readPaymentMethods(text)).toEqual({ methods, unknown });
  });

  it.each([
    [undefined, ['cash', 'bank', 'card', 'adjustment']],
    ['Cash', ['cash', 'adjustment']],
    ['Card, Bank transfer', ['bank', 'card', 'adjustment']],
    ['Cheque', ['cash', 'bank', 'card', 'adjustment']],
  ])('the payment form offers %j as %j', (stored, offered) => {
    expect(chosenPaymentMethods(stored)).toEqual(offered);
  });

  it('reads the choice saved in the workflow settings', () => {
    storing({ korvel_rental_processes: JSON.stringify({ payment_methods: 'Card' }) });
    expect(chosenPaymentMethods()).toEqual(['card', 'adjustment']);
  });
});
