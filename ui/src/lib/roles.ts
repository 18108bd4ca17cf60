// Roles as the client knows them, and which parts of the frame each may see. The backend
// enforces every permission on its own; this only hides what a role cannot use.

export const ROLES = [
  'administrator',
  'owner',
  'manager',
  'staff',
  'inventory',
  'accountant',
  'auditor',
] as const;

export type Role = (typeof ROLES)[number];

const ADMINISTRATION: readonly string[] = ['administrator', 'owner'];
const AUDIT: readonly string[] = ['administrator', 'owner', 'manager', 'auditor'];
const REPORTS: readonly string[] = ['administrator', 'owner', 'manager', 'accountant', 'auditor'];
const INVENTORY_WORK: readonly string[] = ['administrator', 'owner', 'manager', 'inventory'];
const BOOKING_WORK: readonly string[] = ['administrator', 'owner', 'manager', 'staff'];
// The operational key "notifications": every role but the auditor, unless a switch turns it off.
const NOTIFICATIONS: readonly string[] = [
  'administrator',
  'owner',
  'manager',
  'staff',
  'inventory',
  'accountant',
];

export const canAdminister = (role: string) => ADMINISTRATION.includes(role);
export const canReadAudit = (role: string) => AUDIT.includes(role);
export const canReadReports = (role: string) => REPORTS.includes(role);
export const canWorkInventory = (role: string) => INVENTORY_WORK.includes(role);
export const canWorkBookings = (role: string) => BOOKING_WORK.includes(role);
export const canWorkNotifications = (role: string) => NOTIFICATIONS.includes(role);
