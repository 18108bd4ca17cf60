// Amounts travel as integer minor units; these are the only conversions at the edges of forms.

/** The largest amount anyone may enter, in minor units. */
export const MAX_AMOUNT = 1_000_000_000_000n;

const AMOUNT_PATTERN = /^(\d+)(?:\.(\d{1,2}))?$/;

/**
 * Reads an entered amount ("12.5") as minor units (1250). Exact: digits are combined as integers,
 * never through floating point. Throws the message to show under the field.
 */
export function parseAmount(text: string): number {
  const match = AMOUNT_PATTERN.exec(text);
  if (!match) throw new Error('Enter a positive amount with at most two decimal places.');
  const fraction = (match[2] ?? '').padEnd(2, '0');
  const minor = BigInt(match[1]) * 100n + BigInt(fraction);
  if (minor > MAX_AMOUNT) throw new Error('Amount is too large.');
  return Number(minor);
}

/** Minor units as currency text in English number style; a missing value shows as zero. */
export function formatMoney(minor: unknown, currency = 'LKR'): string {
  const value = typeof minor === 'number' && Number.isFinite(minor) ? minor : 0;
  const major = value / 100;
  try {
    return new Intl.NumberFormat('en-US', {
      style: 'currency',
      currency: currency || 'LKR',
      minimumFractionDigits: 2,
      maximumFractionDigits: 2,
    }).format(major);
  } catch {
    // A currency code the formatter does not know still shows the amount.
    const number = new Intl.NumberFormat('en-US', {
      minimumFractionDigits: 2,
      maximumFractionDigits: 2,
    }).format(major);
    return `${currency} ${number}`;
  }
}

/** Minor units as the plain decimal an amount field shows ("1250" -> "12.50"). */
export function amountInputText(minor: number): string {
  const sign = minor < 0 ? '-' : '';
  const abs = BigInt(Math.abs(Math.trunc(minor)));
  return `${sign}${abs / 100n}.${(abs % 100n).toString().padStart(2, '0')}`;
}
