import { useState } from 'react';
import type { Row } from '../../gateway/actions';
import { textField } from '../../lib/records';
import { canAdminister } from '../../lib/roles';
import { useI18n } from '../../lib/useI18n';
import type { Column } from '../../widgets/RecordTable';
import { statusText } from '../../widgets/status';
import { useToasts } from '../../widgets/Toast';
import { CreateButton } from '../shared/CreateButton';
import { SectionTable } from '../shared/SectionTable';
import type { ScreenProps } from '../shared/screenProps';
import { AddEmployeeDialog, EmployeeDetailsDialog, isActive } from './EmployeeDialogs';

const COLUMNS: readonly Column[] = [
  { key: 'name', label: 'Name' },
  { key: 'username', label: 'Username' },
  { key: 'role', label: 'Role', render: (row) => statusText(textField(row, 'role'), 'role') },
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

type Dialog = { type: 'add' } | { type: 'details'; employee: Row };

/** Local accounts: add, edit and disable, for the administration roles only. */
export function EmployeesScreen({ section, user, refresh, refreshAll }: ScreenProps) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const canManage = canAdminister(user.role);

  const changed = (text: string) => {
    setDialog(null);
    refreshAll();
    notify(text);
  };

  return (
    <div className="screen">
      {canManage && (
        <div className="page-actions page-actions-end">
          <CreateButton label={t('Add employee')} onClick={() => setDialog({ type: 'add' })} />
        </div>
      )}
      <SectionTable
        section={section}
        refresh={refresh}
        columns={COLUMNS}
        onOpen={canManage ? (employee) => setDialog({ type: 'details', employee }) : undefined}
      />
      {dialog?.type === 'add' && (
        <AddEmployeeDialog
          onClose={() => setDialog(null)}
          onSaved={() => changed(t('Record saved'))}
        />
      )}
      {dialog?.type === 'details' && (
        <EmployeeDetailsDialog
          key={textField(dialog.employee, 'id')}
          employee={dialog.employee}
          selfId={user.id}
          onClose={() => setDialog(null)}
          onChanged={changed}
        />
      )}
    </div>
  );
}
