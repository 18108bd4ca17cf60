// The workspace's sections in sidebar order: label key, shortcut, the list each loads and who
// may see it.

import type { ListKind } from '../gateway/actions';
import {
  canAdminister,
  canReadAudit,
  canReadReports,
  canWorkBookings,
  canWorkNotifications,
} from '../lib/roles';
import type { SectionName } from '../lib/translations';

export type SectionKey = SectionName;

export interface Section {
  key: SectionKey;
  /** Alt + this key (with Shift when `shift`). */
  shortcutKey: string;
  shift: boolean;
  list: { kind: ListKind; statuses?: readonly string[] } | null;
  visible: (role: string) => boolean;
}

const everyone = () => true;

export const SECTIONS: readonly Section[] = [
  {
    key: 'Dashboard',
    shortcutKey: '1',
    shift: false,
    list: null,
    visible: everyone,
  },
  {
    key: 'Reservations',
    shortcutKey: '2',
    shift: false,
    list: { kind: 'bookings' },
    visible: everyone,
  },
  {
    key: 'Rentals',
    shortcutKey: '3',
    shift: false,
    list: { kind: 'bookings', statuses: ['ready', 'checked_out', 'partial'] },
    visible: everyone,
  },
  // Booking from free days is the planner's purpose, so only the roles that book see it.
  { key: 'Planner', shortcutKey: 'P', shift: true, list: null, visible: canWorkBookings },
  {
    key: 'Inventory',
    shortcutKey: '4',
    shift: false,
    list: { kind: 'inventory' },
    visible: everyone,
  },
  {
    key: 'Customers',
    shortcutKey: '5',
    shift: false,
    list: { kind: 'customers' },
    visible: everyone,
  },
  {
    key: 'Suppliers',
    shortcutKey: '6',
    shift: false,
    list: { kind: 'suppliers' },
    visible: everyone,
  },
  {
    key: 'Returns',
    shortcutKey: '7',
    shift: false,
    list: { kind: 'bookings', statuses: ['checked_out', 'partial'] },
    visible: everyone,
  },
  {
    key: 'Maintenance',
    shortcutKey: '8',
    shift: false,
    list: { kind: 'maintenance' },
    visible: everyone,
  },
  {
    key: 'Payments',
    shortcutKey: '9',
    shift: false,
    list: { kind: 'payments' },
    visible: everyone,
  },
  {
    key: 'Invoices',
    shortcutKey: '0',
    shift: false,
    list: { kind: 'bookings' },
    visible: everyone,
  },
  {
    key: 'Outbox',
    shortcutKey: 'O',
    shift: true,
    list: { kind: 'notifications' },
    visible: canWorkNotifications,
  },
  { key: 'Reports', shortcutKey: 'R', shift: true, list: null, visible: canReadReports },
  {
    key: 'Employees',
    shortcutKey: 'E',
    shift: true,
    list: { kind: 'employees' },
    visible: canAdminister,
  },
  { key: 'Settings', shortcutKey: 'S', shift: true, list: null, visible: canAdminister },
  {
    key: 'Audit logs',
    shortcutKey: 'A',
    shift: true,
    list: { kind: 'audit' },
    visible: canReadAudit,
  },
  { key: 'Backup and restore', shortcutKey: 'B', shift: true, list: null, visible: canAdminister },
];

export const sectionsFor = (role: string) => SECTIONS.filter((section) => section.visible(role));

export const findSection = (key: SectionKey) => SECTIONS.find((section) => section.key === key)!;

export const shortcutLabel = (section: Section) =>
  `Alt+${section.shift ? 'Shift+' : ''}${section.shortcutKey}`;

/** Sections that also switch between a list and a calendar view (Alt+V). */
export const CALENDAR_SECTIONS: readonly SectionKey[] = [
  'Reservations',
  'Rentals',
  'Returns',
  'Invoices',
];

/**
 * How a section opens when another screen sends the user there for something particular: the
 * overview's "due back today" opens the returns' day sheet on that bucket.
 */
export interface SectionIntent {
  view: 'list' | 'calendar' | 'daysheet';
  bucket?: 'pickups' | 'returns' | 'overdue';
}
