// The inventory screen's rules, apart from rendering: stock figures, the product form and what
// it sends, and which scanned codes a product may take.

import type { Row } from '../../gateway/actions';
import type { AssetDraft, ProductFields } from '../../gateway/catalogActions';
import { amountInputText, parseAmount } from '../../lib/amount';
import { numberField, textField } from '../../lib/records';
import type { Field, FormValues } from '../../widgets/RecordForm';

/** The product's price columns, in integer minor units. */
export const RATE_FIELDS = [
  'hourly',
  'daily',
  'weekly',
  'monthly',
  'deposit',
  'cost',
  'replacement',
] as const;

/** Units free now by product id, as the backend's stock rule answers them (`availability.now`). */
export type FreeUnits = Readonly<Record<string, number>>;

/** A product is low on stock once its free units fall to its threshold. */
export const isLowStock = (product: Row, free: FreeUnits) =>
  (free[textField(product, 'id')] ?? 0) <= numberField(product, 'low_stock');

export interface InventorySummary {
  products: number;
  units: number;
  maintenance: number;
  lowStock: number;
}

export function inventorySummary(products: readonly Row[], free: FreeUnits): InventorySummary {
  const summary: InventorySummary = {
    products: products.length,
    units: 0,
    maintenance: 0,
    lowStock: 0,
  };
  for (const product of products) {
    summary.units += numberField(product, 'quantity');
    summary.maintenance += numberField(product, 'maintenance');
    if (isLowStock(product, free)) summary.lowStock += 1;
  }
  return summary;
}

/** One asset per non-blank line, "TAG | SERIAL" split at the first bar, both trimmed. */
export function assetDrafts(text: string): AssetDraft[] {
  return text
    .split(/\r\n|\r|\n/)
    .filter((line) => line.trim() !== '')
    .map((line) => {
      const bar = line.indexOf('|');
      const tag = bar < 0 ? line : line.slice(0, bar);
      const serial = bar < 0 ? '' : line.slice(bar + 1);
      return { tag: tag.trim(), serial: serial.trim(), condition: 'Good' };
    });
}

const capitalised = (name: string) => name.charAt(0).toUpperCase() + name.slice(1);

/** The product form; editing leaves out tracking, opening stock and the asset tags. */
export function productFormFields(mode: 'add' | 'edit'): Field[] {
  const creating = mode === 'add';
  return [
    { name: 'name', label: 'Product name', required: true },
    { name: 'sku', label: 'SKU', required: true },
    { name: 'category', label: 'Category' },
    {
      name: 'barcode',
      label: 'Barcode',
      help: 'Use the scanner above to capture a code without submitting the form.',
    },
    { name: 'brand', label: 'Brand' },
    { name: 'model', label: 'Model' },
    { name: 'branch', label: 'Branch' },
    { name: 'location', label: 'Storage location' },
    ...(creating
      ? ([
          {
            name: 'tracking',
            label: 'Tracking',
            type: [
              { value: 'quantity', label: 'Interchangeable quantities' },
              { value: 'serialized', label: 'Individual serialized assets' },
            ],
            defaultValue: 'quantity',
          },
          {
            name: 'quantity',
            label: 'Opening stock (quantity products)',
            type: 'number',
            defaultValue: '1',
            required: true,
          },
          {
            name: 'asset_tags',
            label: 'Serialized assets: one tag per line',
            type: 'textarea',
            help: 'Optional serial: TAG | SERIAL. Opening stock is calculated from tags.',
            wide: true,
          },
        ] satisfies Field[])
      : []),
    ...RATE_FIELDS.map((name): Field => ({
      name,
      label: `${capitalised(name)} amount`,
      type: 'amount',
      defaultValue: '0.00',
      required: true,
    })),
    {
      name: 'low_stock',
      label: 'Low stock threshold',
      type: 'number',
      defaultValue: '1',
      required: true,
    },
    { name: 'description', label: 'Description', type: 'textarea', wide: true },
  ];
}

/** The descriptive fields and rates as both product actions take them. */
export function productFields(values: FormValues): ProductFields {
  const money = Object.fromEntries(RATE_FIELDS.map((name) => [name, parseAmount(values[name])]));
  return {
    sku: values.sku,
    name: values.name,
    category: values.category,
    barcode: values.barcode,
    brand: values.brand,
    model: values.model,
    branch: values.branch,
    location: values.location,
    description: values.description,
    hourly: money.hourly,
    daily: money.daily,
    weekly: money.weekly,
    monthly: money.monthly,
    deposit: money.deposit,
    cost: money.cost,
    replacement: money.replacement,
    low_stock: Number(values.low_stock),
  };
}

/** The edit form filled from a product row, amounts as decimals. */
export function editFormValues(product: Row): FormValues {
  const values: FormValues = {};
  for (const field of productFormFields('edit')) {
    values[field.name] = RATE_FIELDS.some((name) => name === field.name)
      ? amountInputText(numberField(product, field.name))
      : textField(product, field.name);
  }
  return values;
}

const sameCode = (row: Row, keys: readonly string[], code: string) =>
  keys.some((key) => textField(row, key).trim() === code);

/** True when another product or any asset already answers to the code. */
export function codeTakenElsewhere(
  code: string,
  productId: string,
  products: readonly Row[],
  assets: readonly Row[],
): boolean {
  return (
    products.some(
      (p) => textField(p, 'id') !== productId && sameCode(p, ['sku', 'barcode'], code),
    ) || assets.some((a) => sameCode(a, ['tag', 'serial'], code))
  );
}
