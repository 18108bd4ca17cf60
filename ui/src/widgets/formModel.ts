// The record form's rules, apart from rendering.

import { parseAmount } from '../lib/amount';
import { parseLocalDateTime } from '../lib/datetime';

export interface FieldOption {
  value: string;
  label: string;
}

export interface Field {
  name: string;
  label: string;
  /**
   * `amount` is entered as a decimal and read with the amount routine; `datetime` is a wall-clock
   * time in the business zone; `date` a calendar date kept as YYYY-MM-DD.
   */
  type?:
    | 'text'
    | 'number'
    | 'email'
    | 'password'
    | 'textarea'
    | 'amount'
    | 'datetime'
    | 'date'
    | readonly FieldOption[];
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

/**
 * The first field whose text its routine refuses, with that routine's message: every amount
 * field (empty included, since an amount is never optional) and every filled date-time field.
 */
export function invalidField(
  fields: readonly Field[],
  values: FormValues,
): { name: string; message: string } | null {
  for (const field of fields) {
    const text = values[field.name] ?? '';
    try {
      if (field.type === 'amount') parseAmount(text);
      else if (field.type === 'datetime' && text !== '') parseLocalDateTime(text);
      else if (field.type === 'date' && text !== '' && !/^\d{4}-\d{2}-\d{2}$/.test(text)) {
        throw new Error('Enter a valid date');
      }
    } catch (error) {
      return { name: field.name, message: (error as Error).message };
    }
  }
  return null;
}
