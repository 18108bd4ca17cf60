import { useMemo, type ReactNode } from 'react';
import type { BusinessSettings } from '../../gateway/actions';
import { useI18n } from '../../lib/useI18n';
import { ChangedElsewhere } from '../../widgets/ChangedElsewhere';
import { RecordForm, type Field, type FormValues } from '../../widgets/RecordForm';
import { useToasts } from '../../widgets/Toast';
import { useFollowedForm } from '../../widgets/useFollowedForm';
import { formValuesFrom } from './settingsModel';

interface SettingsFormCardProps {
  title: string;
  settings: BusinessSettings;
  fields: readonly Field[];
  /** Saves the form's values into the settings document; a failure stays in the form. */
  save: (values: FormValues) => Promise<void>;
  /** The toast after a save. */
  saved: string;
  intro?: ReactNode;
  testId?: string;
}

/** A settings card whose form shows the stored values until edited. */
export function SettingsFormCard({
  title,
  settings,
  fields,
  save,
  saved,
  intro,
  testId,
}: SettingsFormCardProps) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const stored = useMemo(() => formValuesFrom(settings, fields), [settings, fields]);
  const form = useFollowedForm(stored);
  // Every field has a value, so a choice list offers no empty "Select…".
  const filled = useMemo(
    () => fields.map((field) => ({ ...field, defaultValue: stored[field.name] })),
    [fields, stored],
  );
  return (
    <section className="card settings-card" data-testid={testId}>
      <h2>{title}</h2>
      {intro}
      {form.changedElsewhere && <ChangedElsewhere onReload={form.reload} />}
      <RecordForm
        fields={filled}
        values={form.values}
        onChange={form.setValues}
        submitLabel={t('Save')}
        onSubmit={async (values) => {
          await save(values);
          form.saved(values);
          notify(saved);
        }}
      />
    </section>
  );
}
