import { useState } from 'react';
import { gateway } from '../../gateway/gateway';
import { useI18n } from '../../lib/useI18n';
import { RecordForm, type Field } from '../../widgets/RecordForm';
import { useToasts } from '../../widgets/Toast';

const PASSWORD_FIELDS: Field[] = [
  { name: 'current', label: 'Current password', type: 'password', required: true },
  { name: 'password', label: 'New password', type: 'password', required: true },
];

/** The signed-in user's own password, changed with the current one. */
export function ChangePassword() {
  const { t } = useI18n();
  const { notify } = useToasts();
  // A new form after each change, so no password stays on screen.
  const [formKey, setFormKey] = useState(0);

  return (
    <section className="card settings-card" data-testid="change-password">
      <h2>{t('Change your password')}</h2>
      <RecordForm
        key={formKey}
        fields={PASSWORD_FIELDS}
        submitLabel={t('Change password')}
        onSubmit={async (values) => {
          await gateway.execute('password.change', {
            current: values.current,
            password: values.password,
          });
          setFormKey((n) => n + 1);
          notify(t('Password changed successfully'));
        }}
      />
    </section>
  );
}
