// What a set of barcode labels holds and how it is laid out: the labels of chosen products (each
// asset of a serialized product by its tag, a quantity product by its SKU) and the request the
// backend draws them from.

import type { Row } from '../../gateway/actions';
import type { LabelsRender } from '../../gateway/catalogActions';
import { textField } from '../../lib/records';

/** One label: the code it carries and the record the code names. */
export interface LabelItem {
  key: string;
  code: string;
  name: string;
  assetId?: string;
  productId?: string;
}

export type LabelLayout =
  { kind: 'sheet'; start: number } | { kind: 'single'; widthMm: number; heightMm: number };

export const LABELS_PER_SHEET = 24;
export const SHEET_COLUMNS = 3;
export const MIN_LABEL_MM = 20;
export const MAX_LABEL_MM = 200;
export const DEFAULT_LAYOUTS = {
  sheet: { kind: 'sheet', start: 1 },
  single: { kind: 'single', widthMm: 62, heightMm: 29 },
} as const satisfies Record<string, LabelLayout>;

/** The label of an asset row (from the `assets` list, which names its product). */
export function assetLabel(asset: Row, productName: string): LabelItem {
  const id = textField(asset, 'id');
  return { key: `asset:${id}`, code: textField(asset, 'tag'), name: productName, assetId: id };
}

/** The labels of `products`, in their order: a serialized product's assets, else its SKU. */
export function productLabels(products: readonly Row[], assets: readonly Row[]): LabelItem[] {
  return products.flatMap((product) => {
    const id = textField(product, 'id');
    const name = textField(product, 'name');
    if (textField(product, 'tracking') !== 'serialized') {
      return [{ key: `product:${id}`, code: textField(product, 'sku'), name, productId: id }];
    }
    return assets
      .filter((asset) => textField(asset, 'product_id') === id)
      .map((asset) => assetLabel(asset, name));
  });
}

/** Sheets needed for `count` labels when the first goes on position `start` (1–24). */
export function sheetCount(count: number, start: number): number {
  return count === 0 ? 0 : Math.ceil((start - 1 + count) / LABELS_PER_SHEET);
}

/** The first sheet's positions: already used, taking one of these labels, or left free. */
export function firstSheet(count: number, start: number): ('used' | 'label' | 'free')[] {
  return Array.from({ length: LABELS_PER_SHEET }, (_, index) => {
    const position = index + 1;
    if (position < start) return 'used';
    return position - start < count ? 'label' : 'free';
  });
}

/** The message for a label side typed in millimetres, or null when it is usable. */
export function labelSideError(text: string): string | null {
  const value = Number(text);
  return text.trim() === '' ||
    !Number.isFinite(value) ||
    value < MIN_LABEL_MM ||
    value > MAX_LABEL_MM
    ? `Enter ${MIN_LABEL_MM}–${MAX_LABEL_MM} mm`
    : null;
}

/** The `labels.render` payload for the chosen labels. */
export function labelsRequest(items: readonly LabelItem[], layout: LabelLayout): LabelsRender {
  const ids = (pick: (item: LabelItem) => string | undefined) =>
    items.map(pick).filter((id): id is string => id !== undefined);
  const chosen = {
    asset_ids: ids((item) => item.assetId),
    product_ids: ids((item) => item.productId),
  };
  return layout.kind === 'sheet'
    ? { ...chosen, layout: 'sheet', start: layout.start }
    : { ...chosen, layout: 'single', width_mm: layout.widthMm, height_mm: layout.heightMm };
}

/**
 * The layout last used on this computer (its kind and a label printer's size; a sheet starts at
 * position 1 again), from its stored form; anything unreadable is the sheet.
 */
export function storedLayout(stored: string | null): LabelLayout {
  try {
    const value: unknown = JSON.parse(stored ?? 'null');
    if (typeof value !== 'object' || value === null) return DEFAULT_LAYOUTS.sheet;
    const { kind, widthMm, heightMm } = value as Record<string, unknown>;
    const side = (mm: unknown) =>
      typeof mm === 'number' && labelSideError(String(mm)) === null ? mm : null;
    if (kind === 'single' && side(widthMm) !== null && side(heightMm) !== null) {
      return { kind: 'single', widthMm: widthMm as number, heightMm: heightMm as number };
    }
  } catch {
    // Unreadable: the sheet, as on first use.
  }
  return DEFAULT_LAYOUTS.sheet;
}

/** The stored form of `layout` for storedLayout. */
export const layoutToStore = (layout: LabelLayout): string =>
  JSON.stringify(layout.kind === 'sheet' ? { kind: 'sheet' } : layout);
