import { useMemo, useState } from 'react';
import { textField } from '../../lib/records';
import { canAdminister } from '../../lib/roles';
import { useI18n } from '../../lib/useI18n';
import type { Column } from '../../widgets/RecordTable';
import { useToasts } from '../../widgets/Toast';
import { CreateButton } from '../shared/CreateButton';
import { SectionTable } from '../shared/SectionTable';
import type { ScreenProps } from '../shared/screenProps';
import { useSectionRows } from '../shared/sectionRows';
import { AddEmployeeDialog, EmployeeDetailsDialog, isActive } from './EmployeeDialogs';

const COLUMNS: readonly Column[] = [
  { key: 'name', label: 'Name' },
  { key: 'username', label: 'Username' },
  { key: 'role', label: 'Role' },
  {
    key: 'active',
    label: 'Account',
    render: (row) =>
      isActive(row) ? (
        <span className="badge badge-green">Active</span>
      ) : (
        <span className="badge badge-red">Disabled</span>
      ),
  },
];

type Dialog = { type: 'add' } | { type: 'details'; id: string };

/** Local accounts: add, edit and disable, for the administration roles only. */
export function EmployeesScreen({ section, user, refresh, refreshAll }: ScreenProps) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const records = useSectionRows(section, refresh);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const rows = useMemo(() => records.value ?? [], [records.value]);
  const canManage = canAdminister(user.role);

  const changed = (text: string) => {
    setDialog(null);
    refreshAll();
    notify(text);
  };
  const employee =
    dialog?.type === 'details' ? rows.find((row) => textField(row, 'id') === dialog.id) : undefined;

  return (
    <div className="screen">
      {canManage && (
        <div className="page-actions page-actions-end">
          <CreateButton label={t('Add employee')} onClick={() => setDialog({ type: 'add' })} />
        </div>
      )}
      <SectionTable
        section={section}
        records={records}
        refreshAll={refreshAll}
        columns={COLUMNS}
        onOpen={
          canManage ? (row) => setDialog({ type: 'details', id: textField(row, 'id') }) : undefined
        }
      />
      {dialog?.type === 'add' && (
        <AddEmployeeDialog
          onClose={() => setDialog(null)}
          onSaved={() => changed(t('Record saved'))}
        />
      )}
      {employee && (
        <EmployeeDetailsDialog
          key={textField(employee, 'id')}
          employee={employee}
          selfId={user.id}
          onClose={() => setDialog(null)}
          onChanged={changed}
        />
      )}
    </div>
  );
}
