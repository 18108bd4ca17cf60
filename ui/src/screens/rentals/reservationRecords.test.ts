import { describe, expect, it } from 'vitest';
import type { ListPageQuery, Row } from '../../gateway/actions';
import { lookupCode } from '../../lib/codes';
import { addScannedLine, emptyLine } from './bookingRules';
import { assetsOf, customerPage, everyMatch, recordsForCode } from './reservationRecords';

/** The paged `list` as the backend answers it: search over the joined values, statuses, pages. */
function fakeList(tables: Partial<Record<string, Row[]>>) {
  const calls: ListPageQuery[] = [];
  const read = async (query: ListPageQuery) => {
    calls.push(query);
    const needle = (query.search ?? '').trim().toLowerCase();
    const matching = (tables[query.kind] ?? []).filter(
      (row) =>
        Object.values(row).join(' ').toLowerCase().includes(needle) &&
        (!query.statuses || query.statuses.includes(String(row.status))),
    );
    const offset = query.offset ?? 0;
    return { rows: matching.slice(offset, offset + query.limit), total: matching.length };
  };
  return { calls, read };
}

const product = (id: string, sku: string, barcode = '', tracking = 'quantity'): Row => ({
  id,
  sku,
  name: `Product ${sku}`,
  barcode,
  tracking,
});
const asset = (id: string, product_id: string, tag: string, serial = '', status = 'available') => ({
  id,
  product_id,
  tag,
  serial,
  status,
});

const TABLES = {
  inventory: [
    product('p-drill', 'DR-18V', '4006381333931'),
    // Holds the drill's SKU inside its own: a search finds it, the code does not name it.
    product('p-drill-kit', 'DR-18V-KIT'),
    product('p-level', 'LL-360', '', 'serialized'),
    product('p-dup-1', 'DUP-A', 'SHARED-1'),
    product('p-dup-2', 'DUP-B', 'SHARED-1'),
    product('p-clash', 'CLASH-1'),
  ],
  assets: [
    asset('a-1', 'p-level', 'LL-001', 'SN-9001'),
    asset('a-2', 'p-level', 'LL-002', 'SN-9002', 'maintenance'),
    asset('a-3', 'p-level', 'CLASH-1'),
  ],
};

describe('a scanned code', () => {
  it.each([
    ['a product by SKU', 'DR-18V', { product: 'p-drill' }],
    ['a product by barcode', '4006381333931', { product: 'p-drill' }],
    ['an asset by tag, with its product', 'LL-001', { product: 'p-level', asset: 'a-1' }],
    ['an asset by serial, with its product', 'SN-9002', { product: 'p-level', asset: 'a-2' }],
    ['a code only inside other codes', 'DR-18', null],
    ['a code in another letter case', 'dr-18v', null],
  ])('finds %s', async (_, code, expected) => {
    const { read } = fakeList(TABLES);
    const { products, assets } = await recordsForCode(code, read);
    const match = lookupCode(code, products, assets);
    expect(
      match && {
        product: match.product.id,
        ...(match.asset && { asset: match.asset.id }),
      },
    ).toEqual(expected);
  });

  it.each([
    ['two products', 'SHARED-1'],
    ['a product and an asset', 'CLASH-1'],
  ])('that names %s is refused', async (_, code) => {
    const { read } = fakeList(TABLES);
    const { products, assets } = await recordsForCode(code, read);
    expect(() => lookupCode(code, products, assets)).toThrow(
      'This code matches multiple records. Use a unique barcode or select manually.',
    );
  });

  it('keeps the line messages of the lookup over the records it found', async () => {
    const { read } = fakeList(TABLES);
    const scan = async (code: string) => {
      const { products, assets } = await recordsForCode(code, read);
      return () => addScannedLine([emptyLine(1)], code, products, assets, 2);
    };
    expect(await scan('DR-18')).toThrow('Code not found. Add this product to inventory first.');
    expect(await scan('LL-360')).toThrow(
      'Scan the individual asset tag or serial number for this product.',
    );
    expect(await scan('LL-002')).toThrow('This asset is not available.');
    expect((await scan('LL-001'))()).toEqual([
      { ...emptyLine(1), product_id: 'p-level', asset_id: 'a-1' },
    ]);
  });
});

describe('reading lists', () => {
  it('reads every match a page at a time and stops at the count', async () => {
    const many = Array.from({ length: 1203 }, (_, i) => asset(`a-${i}`, 'p-big', `BIG-${i}`));
    const { calls, read } = fakeList({ assets: [...many, asset('x', 'p-other', 'OTHER')] });
    expect(await everyMatch('assets', 'big', read)).toHaveLength(1203);
    expect(calls.map((call) => call.offset)).toEqual([0, 500, 1000]);
  });

  it("keeps only the product's own assets among the rows its id was found in", async () => {
    const { read } = fakeList({
      assets: [
        asset('a-1', 'p-level', 'LL-001'),
        // Mentions the level's id in its serial, but belongs to another product.
        asset('a-9', 'p-other', 'OT-1', 'from p-level'),
      ],
    });
    expect((await assetsOf('p-level', read)).map((row) => row.id)).toEqual(['a-1']);
  });

  it('asks for active customers only, one page at the size asked', async () => {
    const { calls, read } = fakeList({
      customers: [
        { id: 'c-1', name: 'Nimal Perera', phone: '0771234567', status: 'active' },
        { id: 'c-2', name: 'Nimal Old', phone: '0771234568', status: 'inactive' },
      ],
    });
    const page = await customerPage('077123', 20, read);
    expect(page).toEqual({ rows: [expect.objectContaining({ id: 'c-1' })], total: 1 });
    expect(calls).toEqual([
      { kind: 'customers', statuses: ['active'], search: '077123', limit: 20 },
    ]);
  });
});
