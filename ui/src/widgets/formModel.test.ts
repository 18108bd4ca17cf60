import { describe, expect, it } from 'vitest';
import { initialValues, invalidField, missingRequired, type Field } from './formModel';

const fields: Field[] = [
  { name: 'name', label: 'Product name', required: true },
  { name: 'sku', label: 'SKU' },
  {
    name: 'tracking',
    label: 'Tracking',
    type: [{ value: 'quantity', label: 'Quantity' }],
    required: true,
  },
  { name: 'quantity', label: 'Quantity', type: 'number', defaultValue: '1', required: true },
];

describe('record form', () => {
  it.each([
    [{ name: 'Drill', tracking: 'quantity', quantity: '1' }, null],
    [{ name: '   ', tracking: 'quantity', quantity: '1' }, 'Product name is required'],
    [{ name: 'Drill', tracking: '', quantity: '1' }, 'Tracking is required'],
    [{ name: 'Drill', tracking: 'quantity', quantity: '' }, 'Quantity is required'],
    [{}, 'Product name is required'],
  ])('with %o reports %s', (values, message) => {
    expect(missingRequired(fields, values)).toBe(message);
  });

  it('starts each field at its default, else empty', () => {
    expect(initialValues(fields)).toEqual({ name: '', sku: '', tracking: '', quantity: '1' });
  });
});

describe('amount and date-time fields', () => {
  const typed: Field[] = [
    { name: 'when', label: 'Return date & time', type: 'datetime' },
    { name: 'fee', label: 'Charge', type: 'amount', defaultValue: '0.00' },
    { name: 'day', label: 'Season starts', type: 'date' },
  ];

  it.each([
    [{ when: '2026-05-01T09:00', fee: '12.50' }, null],
    [{ when: '', fee: '0' }, null],
    [
      { when: '2026-05-01T09:00', fee: '' },
      'Enter a positive amount with at most two decimal places.',
    ],
    [
      { when: '2026-05-01T09:00', fee: '-1' },
      'Enter a positive amount with at most two decimal places.',
    ],
    [{ when: '2026-05-01T09:00', fee: '10000000000.01' }, 'Amount is too large.'],
    [{ when: '01/05/2026', fee: '1' }, 'Enter a valid date and time'],
    [{ when: '', fee: '1', day: '2026-05-01' }, null],
    // The date field hands on text it could not read as a date, for this check to refuse.
    [{ when: '', fee: '1', day: '31/02/2026' }, 'Enter a valid date'],
  ])('with %o reports %s', (values, message) => {
    expect(invalidField(typed, values)?.message ?? null).toBe(message);
  });
});
