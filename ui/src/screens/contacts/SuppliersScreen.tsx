import { ListScreen } from '../sections/ListScreen';
import type { ScreenProps } from '../shared/screenProps';

export function SuppliersScreen(props: ScreenProps) {
  return <ListScreen {...props} />;
}
