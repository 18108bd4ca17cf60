import { describe, expect, it } from 'vitest';
import {
  firstSheet,
  labelSideError,
  labelsRequest,
  layoutToStore,
  productLabels,
  sheetCount,
  storedLayout,
} from './labelsPlan';

const drill = { id: 'p1', name: 'Drill', sku: 'DRILL', tracking: 'serialized' };
const chairs = { id: 'p2', name: 'Chair', sku: 'CH-100', tracking: 'quantity' };
const assets = [
  { id: 'a1', product_id: 'p1', tag: 'DR-1' },
  { id: 'a9', product_id: 'p9', tag: 'XX-1' },
  { id: 'a2', product_id: 'p1', tag: 'DR-2' },
];

describe('productLabels', () => {
  it('gives a serialized product its assets and a quantity product its SKU, in order', () => {
    expect(productLabels([chairs, drill], assets)).toEqual([
      { key: 'product:p2', code: 'CH-100', name: 'Chair', productId: 'p2' },
      { key: 'asset:a1', code: 'DR-1', name: 'Drill', assetId: 'a1' },
      { key: 'asset:a2', code: 'DR-2', name: 'Drill', assetId: 'a2' },
    ]);
  });
});

describe('labelsRequest', () => {
  const items = productLabels([chairs, drill], assets);
  it('sends assets by id and quantity products by id, with the layout', () => {
    expect(labelsRequest(items, { kind: 'sheet', start: 20 })).toEqual({
      asset_ids: ['a1', 'a2'],
      product_ids: ['p2'],
      layout: 'sheet',
      start: 20,
    });
    expect(labelsRequest(items.slice(0, 1), { kind: 'single', widthMm: 62, heightMm: 29 })).toEqual(
      {
        asset_ids: [],
        product_ids: ['p2'],
        layout: 'single',
        width_mm: 62,
        height_mm: 29,
      },
    );
  });
});

describe('sheets', () => {
  it.each([
    [30, 20, 3],
    [30, 1, 2],
    [24, 1, 1],
    [1, 24, 1],
    [2, 24, 2],
    [0, 5, 0],
  ])('%i labels from position %i fill %i sheets', (count, start, sheets) => {
    expect(sheetCount(count, start)).toBe(sheets);
  });

  it('marks the first sheet used before the start, then the labels, then free', () => {
    const sheet = firstSheet(2, 3);
    expect(sheet.slice(0, 5)).toEqual(['used', 'used', 'label', 'label', 'free']);
    expect(sheet).toHaveLength(24);
    expect(firstSheet(40, 20).filter((state) => state === 'label')).toHaveLength(5);
  });
});

describe('label sizes', () => {
  it.each([
    ['20', true],
    ['62', true],
    ['50.5', true],
    ['200', true],
    ['19.9', false],
    ['201', false],
    ['', false],
    ['abc', false],
  ])('%s mm usable: %s', (text, usable) => {
    expect(labelSideError(text) === null).toBe(usable);
  });

  it('remembers a label printer size but starts a sheet at position 1', () => {
    const single = { kind: 'single', widthMm: 50, heightMm: 30 } as const;
    expect(storedLayout(layoutToStore(single))).toEqual(single);
    expect(storedLayout(layoutToStore({ kind: 'sheet', start: 9 }))).toEqual({
      kind: 'sheet',
      start: 1,
    });
  });

  it.each([null, '', '{', '[]', '{"kind":"single","widthMm":10,"heightMm":30}'])(
    'reads %s as the sheet',
    (stored) => {
      expect(storedLayout(stored)).toEqual({ kind: 'sheet', start: 1 });
    },
  );
});
