// Actions of the inventory, contacts, maintenance, payments, staff and audit screens.

import type { ListFilter, ListPage, Row } from './shapes';

/** Descriptive fields and rates shared by creating and editing a product; money in minor units. */
export interface ProductFields {
  sku: string;
  name: string;
  category: string;
  barcode: string;
  brand: string;
  model: string;
  branch: string;
  location: string;
  description: string;
  hourly: number;
  daily: number;
  weekly: number;
  monthly: number;
  deposit: number;
  cost: number;
  replacement: number;
  low_stock: number;
}

export interface AssetDraft {
  tag: string;
  serial: string;
  condition: string;
}

/** A new product; an imported row also carries its other CSV columns, which the backend ignores. */
export type ProductCreate = Partial<ProductFields> & {
  tracking: 'quantity' | 'serialized';
  quantity: number;
  assets: AssetDraft[];
  [column: string]: unknown;
};

export interface PartySave {
  id: string;
  kind: 'customer' | 'supplier';
  name: string;
  customer_type: string;
  phone: string;
  email: string;
  address: string;
  notes: string;
  allow_duplicate: boolean;
}

export interface CustomerHistory {
  bookings: Row[];
  ledger: Row[];
  held: number;
  outstanding: number;
}

/** The paged form of `customer.history`: a numeric `limit` asks for one page of one part. */
export interface CustomerHistoryPageQuery extends ListFilter {
  id: string;
  /** Which rows to page; the bookings by default. */
  part?: 'bookings' | 'ledger';
  /** 1 to 500 rows. */
  limit: number;
  /** Rows to skip, 0 by default. */
  offset?: number;
}

/** One page of a part, with the sums over every booking of the customer. */
export interface CustomerHistoryPage extends ListPage {
  held: number;
  outstanding: number;
}

/** Labels of assets and products, on a 24-up A4 sheet from `start` or one a page of a size in mm. */
export interface LabelsRender {
  asset_ids: string[];
  product_ids: string[];
  layout: 'sheet' | 'single';
  start?: number;
  width_mm?: number;
  height_mm?: number;
}

export type MaintenanceSave =
  | {
      product_id: string;
      asset_id: string;
      quantity: number;
      description: string;
      cost: number;
    }
  | { id: string; action: 'complete'; cost: number; condition: string };

export type CatalogActions = {
  'product.create': { payload: ProductCreate; result: { id: string } };
  'product.update': { payload: ProductFields & { id: string }; result: { id: string } };
  'product.adjust': {
    payload: { id: string; delta: number; reason: string };
    result: { ok: boolean };
  };
  'party.save': { payload: PartySave; result: { id: string } };
  'customer.history': { payload: { id: string }; result: CustomerHistory };
  'maintenance.save': { payload: MaintenanceSave; result: { ok: boolean } };
  /** Barcode labels as a PDF, `count` labels on `pages` pages. */
  'labels.render': {
    payload: LabelsRender;
    result: { base64: string; count: number; pages: number };
  };
  'employee.create': {
    payload: { name: string; username: string; password: string; role: string };
    result: { id: string };
  };
  'employee.update': {
    payload: { id: string; name: string; role: string; active: boolean; password: string };
    result: { id: string };
  };
  'employee.disable': { payload: { id: string }; result: { ok: boolean } };
};
