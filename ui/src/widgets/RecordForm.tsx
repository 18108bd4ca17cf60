import { useId, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { useI18n } from '../lib/useI18n';
import { Alert } from './Alert';
import { DateTimeInput } from './DateTimeInput';
import { errorText } from '../gateway/gateway';
import {
  initialValues,
  invalidField,
  missingRequired,
  type Field,
  type FormValues,
} from './formModel';

export type { Field, FieldOption, FormValues } from './formModel';
export { initialValues } from './formModel';

interface RecordFormProps {
  fields: readonly Field[];
  onSubmit: (values: FormValues) => Promise<void>;
  submitLabel: string;
  onCancel?: () => void;
  cancelLabel?: string;
  /** Extra content above the fields, such as a code scanner. */
  children?: ReactNode;
  /** Shown between the fields and the buttons: what confirming will do, say. */
  preview?: ReactNode;
  /**
   * Controlled use, for forms whose values are also set from outside (a scanner filling a
   * field): the caller holds the values (start them with `initialValues`) and takes every edit.
   */
  values?: FormValues;
  onChange?: (values: FormValues) => void;
}

interface FieldInputProps {
  field: Field;
  id: string;
  value: string;
  invalid?: boolean;
  onChange: (value: string) => void;
}

/** One field's input: a select for option lists, else a text area or an input of the type. */
export function FieldInput({ field, id, value, invalid, onChange }: FieldInputProps) {
  const { t } = useI18n();
  const type = field.type ?? 'text';
  const common = {
    id,
    name: field.name,
    value,
    'aria-invalid': invalid || undefined,
    'aria-required': field.required || undefined,
  };
  if (typeof type !== 'string') {
    return (
      <select {...common} onChange={(e) => onChange(e.target.value)}>
        {field.defaultValue === undefined && <option value="">{t('Select…')}</option>}
        {type.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    );
  }
  if (type === 'textarea') {
    return <textarea {...common} rows={3} onChange={(e) => onChange(e.target.value)} />;
  }
  if (type === 'datetime' || type === 'date') {
    return (
      <DateTimeInput
        id={id}
        name={field.name}
        value={value}
        invalid={invalid}
        required={field.required}
        withTime={type === 'datetime'}
        onChange={onChange}
      />
    );
  }
  const inputType = type === 'amount' ? 'text' : type;
  return (
    <input
      {...common}
      type={inputType}
      inputMode={type === 'amount' ? 'decimal' : undefined}
      step={type === 'number' ? 1 : undefined}
      autoComplete="off"
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

export function RecordForm({
  fields,
  onSubmit,
  submitLabel,
  onCancel,
  cancelLabel,
  children,
  preview,
  values: controlled,
  onChange,
}: RecordFormProps) {
  const { t } = useI18n();
  const formId = useId();
  const form = useRef<HTMLFormElement>(null);
  const [entered, setEntered] = useState<FormValues>(() => initialValues(fields));
  const [error, setError] = useState('');
  const [invalid, setInvalid] = useState('');
  const [saving, setSaving] = useState(false);
  const values = controlled ?? entered;

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (saving) return;
    const missing = missingRequired(fields, values);
    const refused = missing ? null : invalidField(fields, values);
    if (missing || refused) {
      setError(missing ?? refused!.message);
      setInvalid(refused?.name ?? '');
      if (refused) form.current?.querySelector<HTMLElement>(`[name="${refused.name}"]`)?.focus();
      return;
    }
    setError('');
    setInvalid('');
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

  const set = (name: string, value: string) => {
    const next = { ...values, [name]: value };
    setEntered(next);
    onChange?.(next);
  };

  return (
    <form ref={form} className="record-form" onSubmit={submit} onKeyDown={onKeyDown} noValidate>
      {children}
      <div className="form-grid">
        {fields.map((field) => {
          const id = `${formId}-${field.name}`;
          return (
            <div key={field.name} className={`field${field.wide ? ' field-wide' : ''}`}>
              <label htmlFor={id}>
                {field.label}
                {field.required && <span className="required-mark"> *</span>}
              </label>
              <FieldInput
                field={field}
                id={id}
                value={values[field.name] ?? ''}
                invalid={invalid === field.name}
                onChange={(value) => set(field.name, value)}
              />
              {field.help && <p className="field-help">{field.help}</p>}
            </div>
          );
        })}
      </div>
      {preview}
      {error && <Alert>{error}</Alert>}
      <div className="form-actions">
        {onCancel && (
          <button type="button" className="button" onClick={onCancel} disabled={saving}>
            {cancelLabel ?? t('Cancel')}
          </button>
        )}
        <button
          type="submit"
          className="button button-primary"
          disabled={saving}
          title="Ctrl+Enter"
          data-testid="form-submit"
        >
          {saving ? t('Saving…') : submitLabel}
        </button>
      </div>
    </form>
  );
}
