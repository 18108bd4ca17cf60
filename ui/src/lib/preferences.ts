// Choices kept on this computer only (local storage), and what they change: the text size, the
// idle lock, and the payment methods the payment form offers.

import { VOCABULARIES, label } from './labels';
import { LANGUAGES } from './i18n';

export const TEXT_SIZE_KEY = 'korvel_text_size';
export const AUTO_LOCK_KEY = 'korvel_auto_lock';
export const PROCESSES_KEY = 'korvel_rental_processes';

export function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Private windows may refuse storage; the choice then lasts for this page only.
  }
}

/** The stored process choices; anything unreadable counts as no choices yet. */
export function readProcesses(): Record<string, string> {
  try {
    const parsed: unknown = JSON.parse(readStored(PROCESSES_KEY) ?? '{}');
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
    return Object.fromEntries(
      Object.entries(parsed as Record<string, unknown>).map(([key, value]) => [key, String(value)]),
    );
  } catch {
    return {};
  }
}

export const TEXT_SIZES = ['13px', '14px', '15px', '16px'] as const;

/** Sets the stored text size on the page; a missing or unknown size leaves the style sheet's. */
export function applyStoredTextSize(
  root: { style: { fontSize: string } } = document.documentElement,
) {
  const size = readStored(TEXT_SIZE_KEY);
  if (size !== null && (TEXT_SIZES as readonly string[]).includes(size)) root.style.fontSize = size;
}

export const DEFAULT_AUTO_LOCK_MINUTES = 30;

/**
 * How long the workspace may sit idle before it locks, in milliseconds; null for "never". A
 * missing or unreadable choice is the default 30 minutes.
 */
export function autoLockDelayMs(stored: string | null = readStored(AUTO_LOCK_KEY)): number | null {
  if (stored === 'never') return null;
  const minutes = Number(stored);
  const valid = stored !== null && /^\d+$/.test(stored) && minutes >= 1 && minutes <= 1440;
  return (valid ? minutes : DEFAULT_AUTO_LOCK_MINUTES) * 60_000;
}

export type PaymentMethod = keyof typeof VOCABULARIES.payment_method;
const METHODS = Object.keys(VOCABULARIES.payment_method) as PaymentMethod[];

/** The written name of a method in any offered language, or its code, as that method. */
function methodNamed(word: string): PaymentMethod | undefined {
  const wanted = word.trim().toLowerCase();
  return METHODS.find(
    (method) =>
      method === wanted ||
      LANGUAGES.some(({ code }) => label('payment_method', method, code).toLowerCase() === wanted),
  );
}

/**
 * Reads "Cash, Card, Bank transfer" as the methods it names. Words that name no method are
 * returned apart so the form that stores the text can refuse them.
 */
export function readPaymentMethods(text: string): { methods: PaymentMethod[]; unknown: string[] } {
  const methods: PaymentMethod[] = [];
  const unknown: string[] = [];
  for (const word of text.split(/[,;\n]/)) {
    if (word.trim() === '') continue;
    const method = methodNamed(word);
    if (!method) unknown.push(word.trim());
    else if (!methods.includes(method)) methods.push(method);
  }
  return { methods, unknown };
}

export const DEFAULT_PAYMENT_METHODS = 'Cash, Card, Bank transfer';

/**
 * The methods the payment form offers, in the ledger's order: those the shop accepts (Settings,
 * "Payments & Invoicing"), and always "adjustment", which corrects entries rather than takes money.
 */
export function chosenPaymentMethods(
  stored: string | undefined = readProcesses().payment_methods,
): PaymentMethod[] {
  const { methods } = readPaymentMethods(stored ?? DEFAULT_PAYMENT_METHODS);
  const accepted =
    methods.length > 0 ? methods : readPaymentMethods(DEFAULT_PAYMENT_METHODS).methods;
  return METHODS.filter((method) => method === 'adjustment' || accepted.includes(method));
}
