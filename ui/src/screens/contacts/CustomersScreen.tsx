import { ListScreen } from '../sections/ListScreen';
import type { ScreenProps } from '../shared/screenProps';

export function CustomersScreen(props: ScreenProps) {
  return <ListScreen {...props} />;
}
