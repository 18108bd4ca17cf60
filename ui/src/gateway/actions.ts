import type { AdminActions } from './adminActions';
import type {
  CatalogActions,
  CustomerHistoryPage,
  CustomerHistoryPageQuery,
} from './catalogActions';
import type { DocumentActions } from './documentActions';
import type { OutboxActions } from './outboxActions';
import type { BusinessSettings, ListFilter, ListPage, Row } from './shapes';
import type { DeskOfHost, SharingActions } from './sharingActions';

// Payloads and results of the backend actions the client calls. `execute` is typed from this map,
// so a renamed action or a wrong payload breaks the build instead of the user.

export type { BusinessSettings, ListFilter, ListPage, Row } from './shapes';

/** What a sign-in answers: `login`, `session.restore`, `google.confirm`, `setup.google`. */
export interface SignedInUser {
  token: string;
  id: string;
  name: string;
  role: string;
  email?: string | null;
  picture?: string | null;
}

/** What `startup` and `status` answer. */
export interface StartupAnswer {
  /** No workspace yet: the first-run screens come first. */
  setup: boolean;
  /** Present when this installation is a desk of another computer's workspace. */
  desk?: DeskOfHost;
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

/**
 * The paged form of `list`, sent under the same action name: a numeric `limit` asks for one page
 * (`ListPage`) instead of every row (see `PagedActions`).
 */
export interface ListPageQuery extends ListFilter {
  kind: ListKind;
  /** 1 to 500 rows. */
  limit: number;
  /** Rows to skip, 0 by default. */
  offset?: number;
  /** Only rows with one of these statuses; only for lists with a `status` column. */
  statuses?: readonly string[];
}

/** Where a paged record table reads its rows; the source knows which list and statuses. */
export interface PageSource {
  page(request: ListFilter & { offset: number; limit: number }): Promise<ListPage>;
  /** Every row matching the filter, in its order: for actions on the whole result. */
  matching(filter: ListFilter): Promise<Row[]>;
}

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
  /** The statuses booking.transition takes next, in the order the desk offers them. */
  next_statuses: BookingStatus[];
  can_extend: boolean;
  can_return: boolean;
  can_edit: boolean;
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

/** A priced line of `booking.quote`; amounts in minor units. */
export interface QuoteLine {
  asset_id: string | null;
  /** Free units of the product over the booking's window. */
  available: number;
  /** False when `available` < `requested` or the line's asset is not free. */
  fits: boolean;
  interval: RateInterval;
  name: string;
  product_id: string;
  quantity: number;
  rate: number;
  /** This product's units on this and earlier lines. */
  requested: number;
  total: number;
  /** Billed periods of `interval`. */
  units: number;
}

/** What `booking.create` would store for the same payload, without writing or refusing for stock. */
export interface BookingQuote {
  deposit: number;
  /** The entered discount plus the automatic one. */
  discount: number;
  lines: QuoteLine[];
  lines_subtotal: number;
  /** The automatic part of `discount`. */
  rule_discount: number;
  /** Lines plus cleaning and delivery charges. */
  subtotal: number;
  tax: number;
  total: number;
}

/** What `booking.return` would record for the same payload, without writing. */
export interface ReturnQuote {
  /** The booking's charges after this return. */
  charges: number;
  damage: number;
  /** The late fee if the goods came back now. */
  late: number;
  outstanding: number;
  /** Units still out after this return. */
  remaining: number;
  status: 'partial' | 'completed';
}

/** What `booking.extend` would charge for the same payload, without writing. */
export interface ExtendQuote {
  additional: number;
  end_at: number;
  outstanding: number;
  subtotal: number;
  tax: number;
  total: number;
}

/** A change to a booking not yet handed over; a member left out keeps the stored value. */
export type BookingRevision = { id: string } & Partial<Omit<BookingCreate, 'status'>>;

/** Edits a booking without repricing it; a member left out keeps the stored value. */
export interface BookingUpdate {
  id: string;
  customer_id?: string;
  start_at?: number;
  end_at?: number;
  notes?: string;
  delivery?: string;
}

/** `booking.revise_quote`'s answer: the new prices and the request as it would be applied. */
export interface RevisionQuote extends BookingQuote {
  request: Omit<BookingCreate, 'status'>;
}

export interface AvailabilityQuery {
  product_id: string;
  asset_id?: string;
  start_at: number;
  end_at: number;
}

/** One page of products over a window of at most 62 days. */
export interface PlannerQuery {
  start_at: number;
  end_at: number;
  /** 1 to 100 products. */
  limit: number;
  offset?: number;
  search?: string;
}

/** A booking line of a planner page's product. */
export interface PlannerAllocation {
  asset_id: string | null;
  booking_id: string;
  customer: string;
  end_at: number;
  /** Units the line holds now: quantity − returned while the booking holds stock, else 0. */
  held: number;
  /** The goods are with the customer: the line keeps holding past its end. */
  out: boolean;
  item_id: string;
  product_id: string;
  quantity: number;
  reference: string;
  start_at: number;
  status: BookingStatus;
}

/** An open maintenance record. */
export interface PlannerMaintenance {
  asset_id: string | null;
  id: string;
  opened_at: number;
  product_id: string;
  quantity: number;
}

export interface PlannerAsset {
  id: string;
  status: string;
  tag: string;
}

export interface PlannerProduct {
  /** Serialized products only; empty otherwise. */
  assets: PlannerAsset[];
  /** Units free throughout the whole window. */
  available: number;
  category: string;
  id: string;
  /** Units in maintenance. */
  maintenance: number;
  name: string;
  /** Units owned. */
  quantity: number;
  sku: string;
  tracking: 'quantity' | 'serialized';
}

/**
 * A page of products with the bookings that touch the window, ordered by start, including
 * rentals still out that were due back before it; `total` counts every matching product.
 */
export interface PlannerPage {
  allocations: PlannerAllocation[];
  maintenance: PlannerMaintenance[];
  products: PlannerProduct[];
  total: number;
}

/** A booking line as the day sheet lists it. */
export interface DaySheetItem {
  asset_id: string | null;
  name: string;
  quantity: number;
  returned: number;
  tag: string | null;
}

/** A booking on the desk's day sheet. */
export interface DaySheetRow {
  customer: string;
  customer_id: string;
  end_at: number;
  id: string;
  items: DaySheetItem[];
  outstanding: number;
  phone: string;
  reference: string;
  start_at: number;
  status: BookingStatus;
}

/**
 * One business day at the desk: collections due that day, returns due that day and rentals still
 * out past their return time on other days, each in time order.
 */
export interface DaySheet {
  date: string;
  overdue: DaySheetRow[];
  pickups: DaySheetRow[];
  returns: DaySheetRow[];
}

/** Bookings collected within a window of at most 62 days, by collection time. */
export interface AgendaQuery {
  start_at: number;
  end_at: number;
  statuses?: readonly string[];
  search?: string;
}

// Each screen area declares its own actions; the gateway sees them all as one map.
export type Actions = CoreActions &
  CatalogActions &
  AdminActions &
  OutboxActions &
  DocumentActions &
  SharingActions;

type CoreActions = {
  status: { payload: Empty; result: StartupAnswer };
  startup: { payload: Empty; result: StartupAnswer };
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
  availability: { payload: AvailabilityQuery; result: { available: number } };
  /** Units free this second by product id, for every active product. */
  'availability.now': { payload: Empty; result: { available: Record<string, number> } };
  planner: { payload: PlannerQuery; result: PlannerPage };
  'booking.quote': { payload: BookingCreate; result: BookingQuote };
  'booking.create': { payload: BookingCreate; result: BookingDetail };
  'booking.detail': { payload: { id: string }; result: BookingDetail };
  'booking.transition': { payload: BookingTransition; result: BookingDetail };
  'booking.extend': { payload: { id: string; end_at: number }; result: BookingDetail };
  'booking.return': { payload: BookingReturn; result: BookingDetail };
  'payment.post': { payload: PaymentPost; result: BookingDetail };
  'booking.return_quote': { payload: BookingReturn; result: ReturnQuote };
  'booking.extend_quote': { payload: { id: string; end_at: number }; result: ExtendQuote };
  'booking.revise_quote': { payload: BookingRevision; result: RevisionQuote };
  'booking.revise': { payload: BookingRevision; result: BookingDetail };
  'booking.update': { payload: BookingUpdate; result: BookingDetail };
  'booking.day_sheet': { payload: { date: string; drafts?: boolean }; result: DaySheet };
  /** At most 500 rows; `total` counts every match. */
  'booking.agenda': { payload: AgendaQuery; result: ListPage };
  /** Removes the caller's own Google link; `unlinked` is false when there was none. */
  'google.unlink': { payload: Empty; result: { unlinked: boolean } };
};

export type ActionName = keyof Actions;

/** Actions that answer one page instead of every row when the payload carries a `limit`. */
export type PagedActions = {
  list: { payload: ListPageQuery; result: ListPage };
  'customer.history': { payload: CustomerHistoryPageQuery; result: CustomerHistoryPage };
};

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
