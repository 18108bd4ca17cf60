// Which screen shows each section. Feature screens live under screens/<feature>/.

import type { ComponentType } from 'react';
import type { SectionKey } from '../frame/sections';
import { AuditScreen } from '../screens/audit/AuditScreen';
import { BackupScreen } from '../screens/backup/BackupScreen';
import { CustomersScreen } from '../screens/contacts/CustomersScreen';
import { SuppliersScreen } from '../screens/contacts/SuppliersScreen';
import { InventoryScreen } from '../screens/inventory/InventoryScreen';
import { MaintenanceScreen } from '../screens/maintenance/MaintenanceScreen';
import { OutboxScreen } from '../screens/outbox/OutboxScreen';
import { OverviewScreen } from '../screens/overview/OverviewScreen';
import { PaymentsScreen } from '../screens/payments/PaymentsScreen';
import { PlannerScreen } from '../screens/planner/PlannerScreen';
import { BookingsScreen } from '../screens/rentals/BookingsScreen';
import { ReportsScreen } from '../screens/reports/ReportsScreen';
import { SettingsScreen } from '../screens/settings/SettingsScreen';
import type { ScreenProps } from '../screens/shared/screenProps';
import { EmployeesScreen } from '../screens/staff/EmployeesScreen';

export const SCREENS: Record<SectionKey, ComponentType<ScreenProps>> = {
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
