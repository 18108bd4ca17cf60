// Reports and customer statements printed as plain lists: one wrapped paragraph per record, every
// field spelled out, so any list the backend returns prints without a column layout of its own.

import type { PdfFile } from '../gateway/documentActions';
import type { Row } from '../gateway/actions';
import { gateway } from '../gateway/gateway';

const pad2 = (n: number) => String(n).padStart(2, '0');

/** The computer's own date and time, "YYYY-MM-DD HH:MM": when the printout was made. */
export function localDateTime(at: Date): string {
  const date = `${at.getFullYear()}-${pad2(at.getMonth() + 1)}-${pad2(at.getDate())}`;
  return `${date} ${pad2(at.getHours())}:${pad2(at.getMinutes())}`;
}

/** Every field name of the rows, in the order the rows first show them. */
export function fieldOrder(rows: readonly Row[]): string[] {
  const names = new Set<string>();
  for (const row of rows) for (const name of Object.keys(row)) names.add(name);
  return [...names];
}

/** A report or statement as a PDF: title, subtitle, the time it was made, then the rows. */
export async function row_report(
  subtitle: string,
  rows: readonly Row[],
  title: string,
): Promise<PdfFile> {
  return gateway.execute('document.rows', {
    title,
    subtitle,
    // A missing value still prints its field, as a dash: JSON would drop an undefined member.
    rows: rows.map((row) =>
      Object.fromEntries(Object.entries(row).map(([name, value]) => [name, value ?? null])),
    ),
    // The backend keeps a record's members sorted; the field order travels beside them.
    columns: fieldOrder(rows),
    generated_at: localDateTime(new Date()),
  });
}
