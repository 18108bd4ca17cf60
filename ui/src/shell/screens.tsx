// Which screen shows each section. Feature screens live under screens/<feature>/; each is its own
// chunk, fetched the first time its section opens (the workspace shows a spinner meanwhile).

import type { ComponentType } from 'react';
import type { SectionKey } from '../frame/sections';
import type { ScreenProps } from '../screens/shared/screenProps';
import { lazyComponent } from '../lib/lazyComponent';

type Screen = ComponentType<ScreenProps>;

const AuditScreen = lazyComponent(() =>
  import('../screens/audit/AuditScreen').then((m) => m.AuditScreen),
);
const BackupScreen = lazyComponent(() =>
  import('../screens/backup/BackupScreen').then((m) => m.BackupScreen),
);
const CustomersScreen = lazyComponent(() =>
  import('../screens/contacts/CustomersScreen').then((m) => m.CustomersScreen),
);
const SuppliersScreen = lazyComponent(() =>
  import('../screens/contacts/SuppliersScreen').then((m) => m.SuppliersScreen),
);
const InventoryScreen = lazyComponent(() =>
  import('../screens/inventory/InventoryScreen').then((m) => m.InventoryScreen),
);
const MaintenanceScreen = lazyComponent(() =>
  import('../screens/maintenance/MaintenanceScreen').then((m) => m.MaintenanceScreen),
);
const OutboxScreen = lazyComponent(() =>
  import('../screens/outbox/OutboxScreen').then((m) => m.OutboxScreen),
);
const OverviewScreen = lazyComponent(() =>
  import('../screens/overview/OverviewScreen').then((m) => m.OverviewScreen),
);
const PaymentsScreen = lazyComponent(() =>
  import('../screens/payments/PaymentsScreen').then((m) => m.PaymentsScreen),
);
const PlannerScreen = lazyComponent(() =>
  import('../screens/planner/PlannerScreen').then((m) => m.PlannerScreen),
);
const BookingsScreen = lazyComponent(() =>
  import('../screens/rentals/BookingsScreen').then((m) => m.BookingsScreen),
);
const ReportsScreen = lazyComponent(() =>
  import('../screens/reports/ReportsScreen').then((m) => m.ReportsScreen),
);
const SettingsScreen = lazyComponent(() =>
  import('../screens/settings/SettingsScreen').then((m) => m.SettingsScreen),
);
const EmployeesScreen = lazyComponent(() =>
  import('../screens/staff/EmployeesScreen').then((m) => m.EmployeesScreen),
);

export const SCREENS: Record<SectionKey, Screen> = {
  Dashboard: OverviewScreen,
  Reservations: BookingsScreen,
  Rentals: BookingsScreen,
  Planner: PlannerScreen,
  Inventory: InventoryScreen,
  Customers: CustomersScreen,
  Suppliers: SuppliersScreen,
  Returns: BookingsScreen,
  Maintenance: MaintenanceScreen,
  Payments: PaymentsScreen,
  Invoices: BookingsScreen,
  Outbox: OutboxScreen,
  Reports: ReportsScreen,
  Employees: EmployeesScreen,
  Settings: SettingsScreen,
  'Audit logs': AuditScreen,
  'Backup and restore': BackupScreen,
};
