// Shapes every part of the action map uses, apart so the parts need not import the map.

/** A backend record as it arrives: members may be missing or of any JSON type. */
export type Row = Record<string, unknown>;

/** The business settings document; the backend keeps keys it does not know. */
export interface BusinessSettings {
  business_name?: string;
  currency?: string;
  timezone?: string;
  date_format?: string;
  language?: string;
  address?: string;
  phone?: string;
  email?: string;
  country?: string;
  logo?: string;
  [key: string]: unknown;
}

/** Which rows of a list and in which order: the part of a paged `list` call a table decides. */
export interface ListFilter {
  /** Rows whose raw values, joined by spaces, contain it in any letter case; blank: every row. */
  search?: string;
  /** A column name; without it the list's own order stands. Missing values sort last. */
  sort?: string;
  descending?: boolean;
}

/** One page of a list: at most `limit` rows in order, and how many rows match in all. */
export interface ListPage {
  rows: Row[];
  total: number;
}
