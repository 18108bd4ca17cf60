import { ListScreen } from '../sections/ListScreen';
import type { ScreenProps } from '../shared/screenProps';

export function PaymentsScreen(props: ScreenProps) {
  return <ListScreen {...props} />;
}
