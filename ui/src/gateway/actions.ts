import type { AdminActions } from './adminActions';
import type { CatalogActions } from './catalogActions';

// Payloads and results of the backend actions the client calls. `execute` is typed from this map,
// so a renamed action or a wrong payload breaks the build instead of the user.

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

/** What a sign-in answers: `login`, `session.restore`, `google.confirm`, `setup.google`. */
export interface SignedInUser {
  token: string;
  id: string;
  name: string;
  role: string;
  email?: string | null;
  picture?: string | null;
}

export interface SetupSettings extends BusinessSettings {
  business_name: string;
  currency: string;
  timezone: string;
  date_format: string;
  address: string;
  phone: string;
  country: string;
  email: string;
  tax_bps: number;
  grace_minutes: number;
  late_daily: number;
  deposit_policy: string;
  invoice_prefix: string;
  opening_hours: string;
}

export interface SetupPayload {
  name: string;
  username: string;
  password: string;
  settings: SetupSettings;
  ticket?: string;
}

export type ListKind =
  | 'inventory'
  | 'assets'
  | 'movements'
  | 'maintenance'
  | 'bookings'
  | 'payments'
  | 'customers'
  | 'suppliers'
  | 'employees'
  | 'audit'
  | 'backups'
  | 'locations'
  | 'product_locations'
  | 'asset_events'
  | 'booking_events'
  | 'documents'
  | 'inspection_templates'
  | 'inspections'
  | 'dispatch'
  | 'purchase_orders'
  | 'notifications'
  | 'permissions';

type Empty = Record<string, never>;

export type BookingStatus =
  | 'draft'
  | 'quotation'
  | 'pending'
  | 'confirmed'
  | 'ready'
  | 'checked_out'
  | 'partial'
  | 'completed'
  | 'cancelled'
  | 'no_show';

export type RateInterval = 'hourly' | 'daily' | 'weekly' | 'monthly' | 'custom';

export type LedgerKind =
  'payment' | 'deposit' | 'refund' | 'deposit_refund' | 'deposit_deduction' | 'reversal';

export interface BookingLine {
  product_id: string;
  asset_id: string | null;
  quantity: number;
  interval: RateInterval;
}

export interface BookingCreate {
  customer_id: string;
  status: BookingStatus;
  start_at: number;
  end_at: number;
  discount: number;
  delivery_fee: number;
  cleaning_fee: number;
  coupon: string;
  delivery: string;
  notes: string;
  items: BookingLine[];
}

/** One booking with everything about it, as every rental action answers. */
export interface BookingDetail {
  booking: Row;
  items: Row[];
  ledger: Row[];
  returns: Row[];
  events: Row[];
  balances: { held: number; outstanding: number; paid: number };
}

export type BookingTransition =
  | {
      id: string;
      status: 'checked_out';
      condition: string;
      accessories: string;
      meter: string;
      fee: 0;
    }
  | { id: string; status: BookingStatus; fee: number };

export interface BookingReturn {
  id: string;
  item_id: string;
  quantity: number;
  condition: string;
  damage: number;
  maintenance: boolean;
  notes: string;
}

export interface PaymentPost {
  id: string;
  booking_id: string;
  kind: LedgerKind;
  amount: number;
  method: string;
  reference: string;
  reverses: string | null;
  notes: string;
}

// Each screen area declares its own actions; the gateway sees them all as one map.
export type Actions = CoreActions & CatalogActions & AdminActions;

type CoreActions = {
  status: { payload: Empty; result: { setup: boolean } };
  startup: { payload: Empty; result: { setup: boolean } };
  setup: { payload: SetupPayload; result: { ok: boolean } };
  'setup.google': { payload: SetupPayload & { ticket: string }; result: SignedInUser };
  'setup.cancel': { payload: Empty; result: unknown };
  login: {
    payload: { username: string; password: string; remember: 'yes' };
    result: SignedInUser;
  };
  'google.confirm': { payload: { username: string; password: string }; result: SignedInUser };
  'session.restore': { payload: Empty; result: SignedInUser | null };
  logout: { payload: Empty; result: { ok: boolean } };
  settings: { payload: Empty; result: BusinessSettings };
  list: { payload: { kind: ListKind }; result: Row[] };
  'booking.pending_count': { payload: Empty; result: number };
  'export.file': { payload: { path: string; base64: string }; result: { ok: boolean } };
  'booking.create': { payload: BookingCreate; result: BookingDetail };
  'booking.detail': { payload: { id: string }; result: BookingDetail };
  'booking.transition': { payload: BookingTransition; result: BookingDetail };
  'booking.extend': { payload: { id: string; end_at: number }; result: BookingDetail };
  'booking.return': { payload: BookingReturn; result: BookingDetail };
  'payment.post': { payload: PaymentPost; result: BookingDetail };
};

export type ActionName = keyof Actions;

/** The answer of `start_google_login` with `signup` = true. */
export interface GoogleSignup {
  ticket: string;
  email: string;
  name: string | null;
  picture: string | null;
}

/** The answer of `portal_update`. */
export interface UpdateCheck {
  available: boolean;
  version?: string;
  notes?: string | null;
}
