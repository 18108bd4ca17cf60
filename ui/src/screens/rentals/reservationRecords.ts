// The records a reservation is made from, read from the backend as they are needed: a page of
// customers or products matching what was typed, one product, a product's assets, the records a
// scanned code names. No whole list is loaded: a shop may hold thousands of each.

import type { ListKind, ListPage, ListPageQuery, Row } from '../../gateway/actions';
import { textField } from '../../lib/records';
import { PICKER_MAX } from '../../widgets/searchPicker';
import { listPage } from '../shared/sectionRows';

/** Reads one page of a list; the backend's paged `list`, or a stand-in. */
export type ReadPage = (query: ListPageQuery) => Promise<ListPage>;

/** Active customers whose name, phone, e-mail or other details hold the text. */
export const customerPage = (search: string, limit: number, read: ReadPage = listPage) =>
  read({ kind: 'customers', statuses: ['active'], search, limit });

/** Products whose name, SKU, category or other details hold the text. */
export const productPage = (search: string, limit: number, read: ReadPage = listPage) =>
  read({ kind: 'inventory', search, limit });

/** Every row of the list holding the text, read a page at a time. */
export async function everyMatch(
  kind: ListKind,
  search: string,
  read: ReadPage = listPage,
): Promise<Row[]> {
  const rows: Row[] = [];
  for (;;) {
    const page = await read({ kind, search, limit: PICKER_MAX, offset: rows.length });
    rows.push(...page.rows);
    if (page.rows.length === 0 || rows.length >= page.total) return rows;
  }
}

/** The record with this id, if any. Ids are unique texts, so a search for one finds its row. */
export async function recordById(
  kind: ListKind,
  id: string,
  read: ReadPage = listPage,
): Promise<Row | undefined> {
  return (await everyMatch(kind, id, read)).find((row) => textField(row, 'id') === id);
}

/** A product's assets. */
export async function assetsOf(productId: string, read: ReadPage = listPage): Promise<Row[]> {
  const rows = await everyMatch('assets', productId, read);
  return rows.filter((asset) => textField(asset, 'product_id') === productId);
}

/**
 * The products (by barcode or SKU) and assets (by tag or serial) whose code is exactly `code`,
 * with the product of a lone asset, for the code lookup to judge. The search finds every row
 * holding the code anywhere; only exact codes are kept.
 */
export async function recordsForCode(
  code: string,
  read: ReadPage = listPage,
): Promise<{ products: Row[]; assets: Row[] }> {
  const exact = (row: Row, keys: readonly string[]) =>
    keys.some((key) => textField(row, key).trim() === code);
  const [productRows, assetRows] = await Promise.all([
    everyMatch('inventory', code, read),
    everyMatch('assets', code, read),
  ]);
  const products = productRows.filter((product) => exact(product, ['barcode', 'sku']));
  const assets = assetRows.filter((asset) => exact(asset, ['tag', 'serial']));
  if (assets.length === 1) {
    const productId = textField(assets[0], 'product_id');
    const owner = products.some((product) => textField(product, 'id') === productId)
      ? undefined
      : await recordById('inventory', productId, read);
    if (owner) products.push(owner);
  }
  return { products, assets };
}
