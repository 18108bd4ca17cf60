// What the rental screens offer for a booking, and how scanned codes become reservation lines or
// returned items. Which moves and changes a booking takes comes with its detail from the backend,
// which still has the final word on each.

import type { BookingStatus, LedgerKind, RateInterval, Row } from '../../gateway/actions';
import { lookupCode } from '../../lib/codes';
import { numberField, textField } from '../../lib/records';

/** The step Alt+C takes: the first offered status that neither cancels nor records a no-show. */
export const forwardStatus = (offered: readonly BookingStatus[]): BookingStatus | null =>
  offered.find((next) => next !== 'cancelled' && next !== 'no_show') ?? null;

/** Entries a reversal may point at: every entry that is not itself a reversal. */
export const reversibleEntries = (ledger: readonly Row[]) =>
  ledger.filter((entry) => textField(entry, 'kind') !== 'reversal');

/** Ledger kinds the backend takes only with a reason. */
const REASONED: readonly LedgerKind[] = [
  'refund',
  'deposit_refund',
  'deposit_deduction',
  'reversal',
];
export const needsReason = (kind: string) => (REASONED as readonly string[]).includes(kind);

/** Booking lines with units still out. */
export const itemsStillOut = (items: readonly Row[]) =>
  items.filter((item) => numberField(item, 'quantity') > numberField(item, 'returned'));

/** The one outstanding line a code names: an asset line by tag or serial, else barcode or SKU. */
export function matchReturnedItem(code: string, items: readonly Row[]): Row {
  const same = (row: Row, key: string) => textField(row, key).trim() === code;
  const matches = itemsStillOut(items).filter((item) =>
    textField(item, 'asset_id') !== ''
      ? same(item, 'tag') || same(item, 'serial')
      : same(item, 'barcode') || same(item, 'sku'),
  );
  if (matches.length === 0)
    throw new Error('No outstanding item matches this code in this rental.');
  if (matches.length > 1) {
    throw new Error('Multiple rental lines match. Select the returned item manually.');
  }
  return matches[0];
}

/** A reservation line as the form holds it; `key` tells lines apart while they are edited. */
export interface LineDraft {
  key: number;
  product_id: string;
  asset_id: string;
  quantity: number;
  interval: RateInterval;
}

export const emptyLine = (key: number): LineDraft => ({
  key,
  product_id: '',
  asset_id: '',
  quantity: 1,
  interval: 'daily',
});

/**
 * The lines after scanning `code`: a known asset or quantity-tracked product fills the first
 * empty line or is appended (`nextKey` names a new line); the same product again raises that
 * line's quantity. Throws the message to show when the code cannot be added.
 */
export function addScannedLine(
  lines: readonly LineDraft[],
  code: string,
  products: readonly Row[],
  assets: readonly Row[],
  nextKey: number,
): LineDraft[] {
  const match = lookupCode(code, products, assets);
  if (!match) throw new Error('Code not found. Add this product to inventory first.');
  const productId = textField(match.product, 'id');
  const assetId = match.asset ? textField(match.asset, 'id') : '';
  if (!match.asset && textField(match.product, 'tracking') === 'serialized') {
    throw new Error('Scan the individual asset tag or serial number for this product.');
  }
  if (match.asset && textField(match.asset, 'status') !== 'available') {
    throw new Error('This asset is not available.');
  }
  const same = lines.findIndex(
    (line) => line.product_id === productId && line.asset_id === assetId,
  );
  if (same >= 0) {
    if (match.asset) throw new Error('This asset is already in the reservation.');
    return lines.map((line, index) =>
      index === same ? { ...line, quantity: line.quantity + 1 } : line,
    );
  }
  const filled = { product_id: productId, asset_id: assetId, quantity: 1 };
  const empty = lines.findIndex((line) => line.product_id === '');
  if (empty >= 0) {
    return lines.map((line, index) => (index === empty ? { ...line, ...filled } : line));
  }
  return [...lines, { ...emptyLine(nextKey), ...filled }];
}
