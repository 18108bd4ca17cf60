import { describe, expect, it } from 'vitest';
import { initialValues, missingRequired, type Field } from './formModel';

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
