import { describe, expect, it } from 'vitest';
import {
  assetDrafts,
  codeTakenElsewhere,
  editFormValues,
  inventorySummary,
  isLowStock,
  productFields,
} from './inventoryRules';

describe('low stock', () => {
  it.each([
    // free units now, threshold, low
    [3, 3, true],
    [4, 3, false],
    [0, 0, true],
    [undefined, 0, true], // a product the backend did not count has nothing free
  ])('%s free, threshold %i: low %s', (units, low_stock, low) => {
    const free: Record<string, number> = units === undefined ? {} : { p: units };
    expect(isLowStock({ id: 'p', low_stock }, free)).toBe(low);
  });

  it('sums products, units, maintenance and low-stock products', () => {
    const rows = [
      { id: 'a', quantity: 10, maintenance: 1, low_stock: 1 },
      { id: 'b', quantity: 3, maintenance: 1, low_stock: 1 },
      { id: 'c', quantity: 2, maintenance: 0 },
    ];
    // b's two other units are reserved for a rental under way: the backend counts none free.
    expect(inventorySummary(rows, { a: 7, b: 0, c: 2 })).toEqual({
      products: 3,
      units: 15,
      maintenance: 2,
      lowStock: 1,
    });
  });
});

describe('asset tag lines', () => {
  it.each([
    ['LL-1', [{ tag: 'LL-1', serial: '' }]],
    [' LL-1 | SN 9 ', [{ tag: 'LL-1', serial: 'SN 9' }]],
    ['LL-1|SN|extra', [{ tag: 'LL-1', serial: 'SN|extra' }]],
    [
      'A\r\n\n   \nB | 2\rC',
      [
        { tag: 'A', serial: '' },
        { tag: 'B', serial: '2' },
        { tag: 'C', serial: '' },
      ],
    ],
    ['\n \n', []],
  ])('%j', (text, expected) => {
    expect(assetDrafts(text)).toEqual(expected.map((asset) => ({ ...asset, condition: 'Good' })));
  });
});

describe('the product form', () => {
  it('sends amounts in minor units and shows them back as decimals', () => {
    const product = {
      id: 'p',
      sku: 'DR',
      name: 'Drill',
      hourly: 5,
      daily: 1500,
      weekly: 0,
      monthly: 250000,
      deposit: 2000,
      cost: 99,
      replacement: 10,
      low_stock: 2,
    };
    const values = editFormValues(product);
    expect(values).toMatchObject({
      daily: '15.00',
      hourly: '0.05',
      monthly: '2500.00',
      low_stock: '2',
    });
    expect(productFields(values)).toMatchObject({
      daily: 1500,
      hourly: 5,
      monthly: 250000,
      cost: 99,
      low_stock: 2,
    });
  });
});

describe('codes a product may take', () => {
  const products = [
    { id: 'a', sku: 'A-1', barcode: ' 400 ' },
    { id: 'b', sku: 'B-1', barcode: '' },
  ];
  const assets = [{ id: 'x', product_id: 'b', tag: 'T-1', serial: 'SN-1' }];
  it.each([
    ['its own SKU', 'A-1', false],
    ['its own trimmed barcode', '400', false],
    ["another product's SKU", 'B-1', true],
    ['an asset tag', 'T-1', true],
    ['an asset serial', 'SN-1', true],
    ['a new code', 'NEW', false],
  ])('product a scanning %s', (_, code, taken) => {
    expect(codeTakenElsewhere(code, 'a', products, assets)).toBe(taken);
  });
});
