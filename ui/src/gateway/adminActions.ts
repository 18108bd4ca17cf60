// Actions of the overview, reports, settings and backup screens.

import type { BusinessSettings, Row } from './shapes';

type Empty = Record<string, never>;

export type ReportKind =
  | 'revenue'
  | 'rentals'
  | 'availability'
  | 'valuation'
  | 'overdue'
  | 'balances'
  | 'statement'
  | 'deposits'
  | 'maintenance'
  | 'damage'
  | 'payments'
  | 'tax'
  | 'utilization';

/** The business overview for a revenue period; money in minor units, stock in units. */
export interface Dashboard {
  revenue: number;
  today_revenue: number;
  month_revenue: number;
  period_revenue: number;
  active: number;
  upcoming: number;
  returns_today: number;
  overdue: number;
  available: number;
  rented: number;
  maintenance: number;
  total_stock: number;
  outstanding: number;
  deposits: number;
  recent_bookings: Row[];
  recent_payments: Row[];
  trend: Array<{ day: string; revenue: number }>;
}

export interface BackupStatus {
  enabled: boolean;
  directory: string | null;
  minutes: number | null;
  error: string | null;
}

export type AutomaticBackup =
  { enabled: false } | { enabled: true; directory: string; minutes: number; passphrase: string };

export type AdminActions = {
  dashboard: { payload: { from: number; to: number }; result: Dashboard };
  report: {
    payload: { kind: ReportKind; from: number; to: number; customer_id: string };
    result: Row[];
  };
  'settings.save': { payload: BusinessSettings; result: BusinessSettings };
  'password.change': { payload: { current: string; password: string }; result: { ok: boolean } };
  'backup.create': {
    payload: { path: string; passphrase: string };
    result: { path: string; verified: boolean };
  };
  'backup.restore': {
    payload: { path: string; passphrase: string; confirm: true };
    result: { recovery_path: string; ok: boolean };
  };
  'backup.status': { payload: Empty; result: BackupStatus };
  'backup.automatic': { payload: AutomaticBackup; result: { enabled: boolean } };
  integrity: { payload: Empty; result: { integrity: string } };
};
