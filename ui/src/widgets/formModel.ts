// The record form's rules, apart from rendering.

export interface FieldOption {
  value: string;
  label: string;
}

export interface Field {
  name: string;
  label: string;
  type?: 'text' | 'number' | 'email' | 'password' | 'textarea' | readonly FieldOption[];
  defaultValue?: string;
  required?: boolean;
  help?: string;
  wide?: boolean;
}

export type FormValues = Record<string, string>;

/** The first "<label> is required" message, or null when every required field has a value. */
export function missingRequired(fields: readonly Field[], values: FormValues): string | null {
  const missing = fields.find(
    (field) => field.required && (values[field.name] ?? '').trim() === '',
  );
  return missing ? `${missing.label} is required` : null;
}

export const initialValues = (fields: readonly Field[]): FormValues =>
  Object.fromEntries(fields.map((field) => [field.name, field.defaultValue ?? '']));
