import { UserX } from 'lucide-react';
import { useState } from 'react';
import type { Row } from '../../gateway/actions';
import { errorText, gateway } from '../../gateway/gateway';
import { labelOptions } from '../../lib/labels';
import { numberField, textField } from '../../lib/records';
import { ROLES } from '../../lib/roles';
import { ConfirmDialog } from '../../widgets/ConfirmDialog';
import { FormDialog } from '../../widgets/FormDialog';
import { Modal } from '../../widgets/Modal';
import { RecordForm, type Field, type FormValues } from '../../widgets/RecordForm';
import { useToasts } from '../../widgets/Toast';

const ROLE_OPTIONS = labelOptions('role', ROLES);

const NEW_EMPLOYEE_FIELDS: readonly Field[] = [
  { name: 'name', label: 'Full name', required: true },
  { name: 'username', label: 'Username', required: true },
  { name: 'password', label: 'Initial password', type: 'password', required: true },
  { name: 'role', label: 'Role', type: ROLE_OPTIONS, defaultValue: 'staff' },
];

export const isActive = (employee: Row) => numberField(employee, 'active') !== 0;

export function AddEmployeeDialog({
  onClose,
  onSaved,
}: {
  onClose: () => void;
  onSaved: () => void;
}) {
  const create = async (values: FormValues) => {
    await gateway.execute('employee.create', {
      name: values.name,
      username: values.username,
      password: values.password,
      role: values.role,
    });
    onSaved();
  };
  return (
    <FormDialog
      title="Add employee"
      fields={NEW_EMPLOYEE_FIELDS}
      submitLabel="Add employee"
      onSubmit={create}
      onClose={onClose}
      testId="employee-form"
    />
  );
}

interface EmployeeDetailsDialogProps {
  employee: Row;
  /** The signed-in user's id: nobody disables their own account here. */
  selfId: string;
  onClose: () => void;
  /** The account changed; `text` is the confirmation to show. */
  onChanged: (text: string) => void;
}

export function EmployeeDetailsDialog({
  employee,
  selfId,
  onClose,
  onChanged,
}: EmployeeDetailsDialogProps) {
  const { notify } = useToasts();
  const [confirming, setConfirming] = useState(false);
  const id = textField(employee, 'id');
  const name = textField(employee, 'name');
  const active = isActive(employee);
  const fields: Field[] = [
    { name: 'name', label: 'Name', required: true, defaultValue: textField(employee, 'name') },
    {
      name: 'role',
      label: 'Role',
      required: true,
      type: ROLE_OPTIONS,
      defaultValue: textField(employee, 'role'),
    },
    {
      name: 'active',
      label: 'Status',
      type: [
        { value: 'active', label: 'Active' },
        { value: 'disabled', label: 'Disabled' },
      ],
      defaultValue: active ? 'active' : 'disabled',
    },
    { name: 'password', label: 'Reset password (leave blank to keep)', type: 'password' },
  ];

  const update = async (values: FormValues) => {
    await gateway.execute('employee.update', {
      id,
      name: values.name,
      role: values.role,
      active: values.active === 'active',
      password: values.password,
    });
    onChanged('Employee updated');
  };

  const disable = async () => {
    try {
      await gateway.execute('employee.disable', { id });
      onChanged('Account disabled');
    } catch (error) {
      setConfirming(false);
      notify(errorText(error), 'error');
    }
  };

  return (
    <Modal title="Edit employee" onClose={onClose} testId="employee-details">
      <p className="dialog-intro">
        {textField(employee, 'username')} · {active ? 'Active' : 'Disabled'}
      </p>
      <RecordForm
        fields={fields}
        submitLabel="Save employee"
        onSubmit={update}
        onCancel={onClose}
      />
      <section className="disable-account">
        <p>Disabling this account immediately revokes its active sessions.</p>
        <button
          type="button"
          className="button button-danger"
          disabled={id === selfId || !active || confirming}
          onClick={() => setConfirming(true)}
          data-testid="disable-account"
        >
          <UserX size={15} aria-hidden /> Disable account
        </button>
      </section>
      {confirming && (
        <ConfirmDialog
          title="Disable account"
          message={`${name} (${textField(employee, 'username')}) is signed out on every computer at once and cannot sign in again until an administrator sets the account to Active.`}
          confirmLabel="Disable account"
          onConfirm={disable}
          onCancel={() => setConfirming(false)}
        />
      )}
    </Modal>
  );
}
