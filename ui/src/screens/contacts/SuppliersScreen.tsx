import { canWorkInventory } from '../../lib/roles';
import type { ScreenProps } from '../shared/screenProps';
import { ContactsScreen } from './ContactsScreen';

export function SuppliersScreen(props: ScreenProps) {
  return <ContactsScreen {...props} kind="supplier" canSave={canWorkInventory(props.user.role)} />;
}
