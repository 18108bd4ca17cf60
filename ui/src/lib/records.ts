// Field readers for backend rows, whose members may be missing or of any JSON type.

import type { Row } from '../gateway/actions';

/** The field as text, or "" when missing. */
export function textField(row: Row | null | undefined, key: string): string {
  const value = row?.[key];
  return value === undefined || value === null ? '' : String(value);
}

/** The field as a number, or 0 when missing or not numeric. */
export function numberField(row: Row | null | undefined, key: string): number {
  const value = Number(row?.[key] ?? 0);
  return Number.isFinite(value) ? value : 0;
}
