import { useCallback } from 'react';
import type { Row } from '../../gateway/actions';
import { errorText, gateway } from '../../gateway/gateway';
import { textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import { useLoad } from '../../lib/useLoad';
import { exportRowsAsCsv } from '../../shell/exportRows';
import type { Section } from '../../shell/sections';
import { useToasts } from '../../widgets/Toast';

/** The section's list, reloaded with every refresh; sections may keep only some statuses. */
export function useSectionRows(section: Section, refresh: number) {
  const kind = section.list?.kind;
  const statuses = section.list?.statuses;
  const load = useCallback(async (): Promise<Row[]> => {
    if (!kind) return [];
    const rows = await gateway.execute('list', { kind });
    return statuses ? rows.filter((row) => statuses.includes(textField(row, 'status'))) : rows;
  }, [kind, statuses]);
  return useLoad(load, refresh);
}

/** Saves rows as `<name>.csv` where the user chooses, with a toast for the outcome. */
export function useCsvExport() {
  const { t } = useI18n();
  const { notify } = useToasts();
  return useCallback(
    async (name: string, rows: readonly Row[]) => {
      try {
        if (await exportRowsAsCsv(name, rows)) notify(t('Export saved'));
      } catch (error) {
        notify(errorText(error), 'error');
      }
    },
    [notify, t],
  );
}
