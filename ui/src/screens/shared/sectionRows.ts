import { useCallback, useMemo } from 'react';
import { exportRowsAsCsv } from '../../frame/exportRows';
import type { Section } from '../../frame/sections';
import type { ListFilter, ListPageQuery, PageSource, Row } from '../../gateway/actions';
import { errorText, gateway } from '../../gateway/gateway';
import { textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import { useLoad } from '../../lib/useLoad';
import { filterRows, sortRows } from '../../widgets/tableModel';
import { useToasts } from '../../widgets/Toast';

/** Every row of the section's list, kept to the section's statuses. */
export async function loadSectionRows(section: Section): Promise<Row[]> {
  const list = section.list;
  if (!list) return [];
  const rows = await gateway.execute('list', { kind: list.kind });
  const statuses = list.statuses;
  return statuses ? rows.filter((row) => statuses.includes(textField(row, 'status'))) : rows;
}

/** One page of a list. */
export const listPage = (query: ListPageQuery) => gateway.execute('list', query);

/**
 * The section's list as a paged table reads it: the backend searches, sorts and counts. Rows for
 * an action on every match are read whole and searched and sorted by the table's own rules.
 */
export function sectionPageSource(section: Section): PageSource {
  const list = section.list;
  return {
    page: (request) =>
      list
        ? listPage({
            ...request,
            kind: list.kind,
            ...(list.statuses && { statuses: list.statuses }),
          })
        : Promise.resolve({ rows: [], total: 0 }),
    matching: async ({ search = '', sort, descending = false }: ListFilter) =>
      sortRows(
        filterRows(await loadSectionRows(section), search),
        sort ? { column: sort, descending } : null,
      ),
  };
}

/** The section's list, reloaded with every refresh, for screens that need every row at hand. */
export function useSectionRows(section: Section, refresh: number) {
  const load = useCallback(() => loadSectionRows(section), [section]);
  return useLoad(load, refresh);
}

/** The section's list read a page at a time, for a record table's `source`. */
export function useSectionPages(section: Section): PageSource {
  return useMemo(() => sectionPageSource(section), [section]);
}

/**
 * Saves rows as `<name>.csv` where the user chooses, with a toast for the outcome. The rows may
 * still be loading; a failure to load them is reported the same way.
 */
export function useCsvExport() {
  const { t } = useI18n();
  const { notify } = useToasts();
  return useCallback(
    async (name: string, rows: readonly Row[] | Promise<readonly Row[]>) => {
      try {
        if (await exportRowsAsCsv(name, await rows)) notify(t('Export saved'));
      } catch (error) {
        notify(errorText(error), 'error');
      }
    },
    [notify, t],
  );
}
