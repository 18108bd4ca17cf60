// Which screen shows each section. Feature screens live under screens/<feature>/.

import type { ComponentType } from 'react';
import { canWorkBookings } from '../lib/roles';
import { BookingsScreen } from '../screens/rentals/BookingsScreen';
import { NewReservationButton } from '../screens/rentals/NewReservationDialog';
import { ListScreen } from '../screens/sections/ListScreen';
import { OverviewScreen } from '../screens/sections/OverviewScreen';
import { SettingsSummary } from '../screens/sections/SettingsSummary';
import type { ScreenProps } from '../screens/shared/screenProps';
import type { Section, SectionKey } from './sections';

const Overview = ({ sections, openSection, user, refreshAll }: ScreenProps) => (
  <>
    {canWorkBookings(user.role) && <NewReservationButton onCreated={refreshAll} />}
    <OverviewScreen
      sections={sections.filter((s) => s.key !== 'Dashboard').map((s) => s.key)}
      onOpen={openSection}
    />
  </>
);

const Settings = ({ settings }: ScreenProps) => <SettingsSummary settings={settings} />;

// The backup records, until the section has its own screen.
const Backups = (props: ScreenProps) => {
  const section: Section = { ...props.section, list: BACKUP_LIST };
  return <ListScreen {...props} section={section} />;
};
const BACKUP_LIST = { kind: 'backups' } as const;

const Nothing = () => null;

export const SCREENS: Record<SectionKey, ComponentType<ScreenProps>> = {
  Dashboard: Overview,
  Reservations: BookingsScreen,
  Rentals: BookingsScreen,
  Inventory: ListScreen,
  Customers: ListScreen,
  Suppliers: ListScreen,
  Returns: BookingsScreen,
  Maintenance: ListScreen,
  Payments: ListScreen,
  Invoices: BookingsScreen,
  Reports: Nothing,
  Employees: ListScreen,
  Settings,
  'Audit logs': ListScreen,
  'Backup and restore': Backups,
};
