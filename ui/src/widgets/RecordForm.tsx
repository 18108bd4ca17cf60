import { useId, useState, type FormEvent, type ReactNode } from 'react';
import { useI18n } from '../lib/useI18n';
import { Alert } from './Alert';
import { errorText } from '../gateway/gateway';
import { initialValues, missingRequired, type Field, type FormValues } from './formModel';

export type { Field, FieldOption, FormValues } from './formModel';

interface RecordFormProps {
  fields: readonly Field[];
  onSubmit: (values: FormValues) => Promise<void>;
  submitLabel: string;
  onCancel?: () => void;
  /** Extra content above the fields, such as a code scanner. */
  children?: ReactNode;
}

export function RecordForm({ fields, onSubmit, submitLabel, onCancel, children }: RecordFormProps) {
  const { t } = useI18n();
  const formId = useId();
  const [values, setValues] = useState<FormValues>(() => initialValues(fields));
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (saving) return;
    const missing = missingRequired(fields, values);
    if (missing) {
      setError(missing);
      return;
    }
    setError('');
    setSaving(true);
    try {
      await onSubmit(values);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };

  const onKeyDown = (event: React.KeyboardEvent<HTMLFormElement>) => {
    if (event.key === 'Enter' && event.ctrlKey) {
      event.preventDefault();
      void submit();
    } else if (event.key === 'Enter' && (event.target as HTMLInputElement).name === 'barcode') {
      // Scanners end with Enter; it must not submit the half-filled form.
      event.preventDefault();
    }
  };

  const set = (name: string, value: string) =>
    setValues((current) => ({ ...current, [name]: value }));

  return (
    <form className="record-form" onSubmit={submit} onKeyDown={onKeyDown} noValidate>
      {children}
      <div className="form-grid">
        {fields.map((field) => {
          const id = `${formId}-${field.name}`;
          const value = values[field.name] ?? '';
          const type = field.type ?? 'text';
          return (
            <div key={field.name} className={`field${field.wide ? ' field-wide' : ''}`}>
              <label htmlFor={id}>
                {field.label}
                {field.required && <span className="required-mark"> *</span>}
              </label>
              {typeof type !== 'string' ? (
                <select
                  id={id}
                  name={field.name}
                  value={value}
                  onChange={(e) => set(field.name, e.target.value)}
                >
                  {field.defaultValue === undefined && <option value="">{t('Select…')}</option>}
                  {type.map((option) => (
                    <option key={option.value} value={option.value}>
                      {option.label}
                    </option>
                  ))}
                </select>
              ) : type === 'textarea' ? (
                <textarea
                  id={id}
                  name={field.name}
                  value={value}
                  rows={3}
                  onChange={(e) => set(field.name, e.target.value)}
                />
              ) : (
                <input
                  id={id}
                  name={field.name}
                  type={type}
                  step={type === 'number' ? 1 : undefined}
                  value={value}
                  onChange={(e) => set(field.name, e.target.value)}
                />
              )}
              {field.help && <p className="field-help">{field.help}</p>}
            </div>
          );
        })}
      </div>
      {error && <Alert>{error}</Alert>}
      <div className="form-actions">
        {onCancel && (
          <button type="button" className="button" onClick={onCancel} disabled={saving}>
            {t('Cancel')}
          </button>
        )}
        <button type="submit" className="button button-primary" disabled={saving}>
          {saving ? t('Saving…') : submitLabel}
        </button>
      </div>
    </form>
  );
}
