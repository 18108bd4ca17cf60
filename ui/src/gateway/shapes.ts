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
