import { ListScreen } from '../sections/ListScreen';
import type { ScreenProps } from '../shared/screenProps';

export function AuditScreen(props: ScreenProps) {
  return <ListScreen {...props} />;
}
