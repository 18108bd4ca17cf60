import { ListScreen } from '../sections/ListScreen';
import type { ScreenProps } from '../shared/screenProps';

export function EmployeesScreen(props: ScreenProps) {
  return <ListScreen {...props} />;
}
