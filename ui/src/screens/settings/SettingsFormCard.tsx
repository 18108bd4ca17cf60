import { useState, type ReactNode } from 'react';
import type { BusinessSettings } from '../../gateway/actions';
import { useI18n } from '../../lib/useI18n';
import { RecordForm, type Field, type FormValues } from '../../widgets/RecordForm';
import { useToasts } from '../../widgets/Toast';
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

/** A settings card whose form starts at the stored values. */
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
  // The stored values seed the form once; later saves keep what the user typed.
  const [seeded] = useState(() => {
    const values = formValuesFrom(settings, fields);
    return fields.map((field) => ({ ...field, defaultValue: values[field.name] }));
  });
  return (
    <section className="card settings-card" data-testid={testId}>
      <h2>{title}</h2>
      {intro}
      <RecordForm
        fields={seeded}
        submitLabel={t('Save')}
        onSubmit={async (values) => {
          await save(values);
          notify(saved);
        }}
      />
    </section>
  );
}
