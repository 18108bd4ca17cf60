import { canWorkBookings } from '../../lib/roles';
import type { ScreenProps } from '../shared/screenProps';
import { ContactsScreen } from './ContactsScreen';

export function CustomersScreen(props: ScreenProps) {
  return <ContactsScreen {...props} kind="customer" canSave={canWorkBookings(props.user.role)} />;
}
