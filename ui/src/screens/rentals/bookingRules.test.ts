import { describe, expect, it } from 'vitest';
import {
  addScannedLine,
  emptyLine,
  forwardStatus,
  matchReturnedItem,
  needsReason,
  reversibleEntries,
} from './bookingRules';

describe('next steps offered for a booking', () => {
  it.each([
    [['quotation', 'pending', 'confirmed', 'cancelled'], 'quotation'],
    [['confirmed', 'cancelled'], 'confirmed'],
    [['ready', 'cancelled', 'no_show'], 'ready'],
    [['checked_out', 'cancelled', 'no_show'], 'checked_out'],
    [['cancelled', 'no_show'], null],
    [[], null],
  ] as const)('Alt+C among %j takes %s', (offered, forward) => {
    expect(forwardStatus(offered)).toBe(forward);
  });

  it.each([
    ['refund', true],
    ['deposit_refund', true],
    ['deposit_deduction', true],
    ['reversal', true],
    ['payment', false],
    ['deposit', false],
  ])('a %s needs a reason: %s', (kind, expected) => {
    expect(needsReason(kind)).toBe(expected);
  });

  it('never offers a reversal as the entry to reverse', () => {
    const ledger = [
      { id: 'a', kind: 'payment' },
      { id: 'b', kind: 'reversal', reverses: 'a' },
      { id: 'c', kind: 'deposit' },
    ];
    expect(reversibleEntries(ledger).map((entry) => entry.id)).toEqual(['a', 'c']);
  });
});

describe('scanning items into a reservation', () => {
  const products = [
    { id: 'drill', name: 'Drill', sku: 'DR-1', barcode: '400100', tracking: 'quantity' },
    { id: 'cam', name: 'Camera', sku: 'CAM', barcode: '400200', tracking: 'serialized' },
  ];
  const assets = [
    { id: 'cam-1', product_id: 'cam', tag: 'C-001', serial: 'SN1', status: 'available' },
    { id: 'cam-2', product_id: 'cam', tag: 'C-002', serial: 'SN2', status: 'rented' },
  ];
  const scan = (lines: ReturnType<typeof emptyLine>[], code: string) =>
    addScannedLine(lines, code, products, assets, 99);

  it('fills the empty first line, then raises the quantity of the same product', () => {
    const once = scan([emptyLine(1)], '400100');
    expect(once).toEqual([{ ...emptyLine(1), product_id: 'drill', quantity: 1 }]);
    expect(scan(once, 'DR-1')).toEqual([{ ...emptyLine(1), product_id: 'drill', quantity: 2 }]);
  });

  it('appends an asset line after filled lines and refuses the same asset twice', () => {
    const lines = scan(scan([emptyLine(1)], '400100'), 'SN1');
    expect(lines[1]).toEqual({ ...emptyLine(99), product_id: 'cam', asset_id: 'cam-1' });
    expect(() => scan(lines, 'C-001')).toThrow('This asset is already in the reservation.');
  });

  it.each([
    ['nothing-here', 'Code not found. Add this product to inventory first.'],
    ['CAM', 'Scan the individual asset tag or serial number for this product.'],
    ['C-002', 'This asset is not available.'],
  ])('refuses %s', (code, message) => {
    expect(() => scan([emptyLine(1)], code)).toThrow(message);
  });
});

describe('scanning a returned item', () => {
  const items = [
    { id: 'l1', asset_id: null, barcode: '400100', sku: 'DR-1', quantity: 3, returned: 1 },
    {
      id: 'l2',
      asset_id: 'cam-1',
      tag: 'C-001',
      serial: 'SN1',
      sku: 'CAM',
      quantity: 1,
      returned: 0,
    },
    {
      id: 'l3',
      asset_id: 'cam-2',
      tag: 'C-002',
      serial: 'SN2',
      sku: 'CAM',
      quantity: 1,
      returned: 1,
    },
    { id: 'l4', asset_id: null, barcode: '400300', sku: 'TR-1', quantity: 1, returned: 0 },
    { id: 'l5', asset_id: null, barcode: '400300', sku: 'TR-2', quantity: 2, returned: 0 },
  ];

  it.each([
    ['DR-1', 'l1'],
    ['400100', 'l1'],
    ['SN1', 'l2'],
    ['C-001', 'l2'],
  ])('%s names line %s', (code, id) => {
    expect(matchReturnedItem(code, items).id).toBe(id);
  });

  it.each([
    // An asset line is matched by its own tag or serial, not by its product's SKU.
    ['CAM', 'No outstanding item matches this code in this rental.'],
    // Fully returned lines are out of the question.
    ['C-002', 'No outstanding item matches this code in this rental.'],
    ['400300', 'Multiple rental lines match. Select the returned item manually.'],
  ])('refuses %s', (code, message) => {
    expect(() => matchReturnedItem(code, items)).toThrow(message);
  });
});
