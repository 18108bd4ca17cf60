import { describe, expect, it } from 'vitest';
import { lookupCode, validateCode } from './codes';

const products = [
  { id: 'p1', name: 'Drill', sku: 'DR-1', barcode: ' 4006381333931 ' },
  { id: 'p2', name: 'Ladder', sku: 'LD-2', barcode: '' },
  { id: 'p3', name: 'Tent', sku: 'SHARED', barcode: '' },
  { id: 'p4', name: 'Chair', sku: 'CH-4', barcode: 'SHARED' },
];
const assets = [
  { id: 'a1', product_id: 'p1', tag: 'TAG-001', serial: 'SN-9' },
  { id: 'a2', product_id: 'p1', tag: 'TAG-002', serial: ' LD-2 ' },
  { id: 'a3', product_id: 'gone', tag: 'TAG-003', serial: '' },
  { id: 'a4', product_id: 'p2', tag: 'DUP', serial: '' },
  { id: 'a5', product_id: 'p2', tag: 'X', serial: 'DUP' },
];

describe('validateCode', () => {
  it.each([
    ['  TAG-001 ', 'TAG-001'],
    ['x'.repeat(128), 'x'.repeat(128)],
    ['ශ්‍රී', 'ශ්‍රී'],
  ])('accepts %j as %j', (text, code) => {
    expect(validateCode(text)).toBe(code);
  });

  it.each(['', '   ', 'x'.repeat(129), 'AB\u0007C', 'A\u007fB', 'A\tB'])('refuses %j', (text) => {
    expect(() => validateCode(text)).toThrow('Scan a valid code (1–128 printable characters).');
  });
});

describe('lookupCode', () => {
  it.each([
    ['4006381333931', 'p1', undefined],
    ['DR-1', 'p1', undefined],
    ['TAG-001', 'p1', 'a1'],
    ['SN-9', 'p1', 'a1'],
    ['LD-2', null, null],
  ])('finds %s', (code, productId, assetId) => {
    if (productId === null) {
      expect(() => lookupCode(code, products, assets)).toThrow(
        'This code matches multiple records. Use a unique barcode or select manually.',
      );
      return;
    }
    const match = lookupCode(code, products, assets);
    expect(match?.product.id).toBe(productId);
    expect(match?.asset?.id).toBe(assetId);
  });

  it.each(['SHARED', 'DUP'])('refuses %s, which names two records of one kind', (code) => {
    expect(() => lookupCode(code, products, assets)).toThrow(
      'This code matches multiple records. Use a unique barcode or select manually.',
    );
  });

  it('reports an asset whose product is missing', () => {
    expect(() => lookupCode('TAG-003', products, assets)).toThrow(
      'The asset product was not found.',
    );
  });

  it('answers null when nothing matches', () => {
    expect(lookupCode('NOPE', products, assets)).toBeNull();
  });
});
