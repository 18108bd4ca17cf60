import type { ScreenProps } from '../shared/screenProps';
import { BackupPanels } from './BackupPanels';

/** Backup and restore: encrypted backups made and restored by hand or on a schedule. */
export function BackupScreen({ refresh }: ScreenProps) {
  return (
    <div className="screen">
      <BackupPanels refresh={refresh} />
    </div>
  );
}
