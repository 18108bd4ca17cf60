import { ListScreen } from '../sections/ListScreen';
import type { ScreenProps } from '../shared/screenProps';

export function InventoryScreen(props: ScreenProps) {
  return <ListScreen {...props} />;
}
