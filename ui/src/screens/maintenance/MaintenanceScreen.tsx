import { ListScreen } from '../sections/ListScreen';
import type { ScreenProps } from '../shared/screenProps';

export function MaintenanceScreen(props: ScreenProps) {
  return <ListScreen {...props} />;
}
