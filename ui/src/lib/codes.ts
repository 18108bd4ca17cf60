// Codes typed or scanned by a keyboard-emulating scanner: validation and lookup over products
// (SKU, barcode) and assets (tag, serial), which share one namespace of identifiers.

import type { Row } from '../gateway/actions';
import { textField } from './records';

export interface CodeMatch {
  product: Row;
  asset?: Row;
}

const hasControlCharacter = (text: string) =>
  [...text].some((char) => {
    const code = char.codePointAt(0)!;
    return code <= 0x1f || code === 0x7f;
  });

/** The trimmed code, or the message telling the user what a valid code is. */
export function validateCode(text: string): string {
  const code = text.trim();
  const length = [...code].length;
  if (length < 1 || length > 128 || hasControlCharacter(code)) {
    throw new Error('Scan a valid code (1–128 printable characters).');
  }
  return code;
}

/** The product (and asset) a code names, or null; several matches are refused. */
export function lookupCode(
  code: string,
  products: readonly Row[],
  assets: readonly Row[],
): CodeMatch | null {
  const productMatches = products.filter(
    (p) => textField(p, 'barcode').trim() === code || textField(p, 'sku').trim() === code,
  );
  const assetMatches = assets.filter(
    (a) => textField(a, 'tag').trim() === code || textField(a, 'serial').trim() === code,
  );
  if (
    productMatches.length > 1 ||
    assetMatches.length > 1 ||
    (productMatches.length > 0 && assetMatches.length > 0)
  ) {
    throw new Error('This code matches multiple records. Use a unique barcode or select manually.');
  }
  if (assetMatches.length === 1) {
    const asset = assetMatches[0];
    const product = products.find((p) => textField(p, 'id') === textField(asset, 'product_id'));
    if (!product) throw new Error('The asset product was not found.');
    return { product, asset };
  }
  return productMatches.length === 1 ? { product: productMatches[0] } : null;
}
