import type { Section } from '../../shell/sections';
import { ListScreen } from '../sections/ListScreen';
import type { ScreenProps } from '../shared/screenProps';

const BACKUP_LIST = { kind: 'backups' } as const;

/** The backup records. */
export function BackupScreen(props: ScreenProps) {
  const section: Section = { ...props.section, list: BACKUP_LIST };
  return <ListScreen {...props} section={section} />;
}
