// CSV for spreadsheet programs: UTF-8 with a byte-order mark so they detect the encoding, and a
// quote before formula characters so a cell can never run as a formula when opened.

import type { Row } from '../gateway/actions';

const FORMULA_START = /^[=+\-@\t\r]/;

function cell(value: unknown): string {
  let text = value === undefined || value === null ? '' : String(value);
  if (FORMULA_START.test(text)) text = `'${text}`;
  return `"${text.replaceAll('"', '""')}"`;
}

/** Columns are every key of every row in order of first appearance; no trailing line break. */
export function buildCsv(rows: readonly Row[]): string {
  const columns: string[] = [];
  const seen = new Set<string>();
  for (const row of rows) {
    for (const key of Object.keys(row)) {
      if (!seen.has(key)) {
        seen.add(key);
        columns.push(key);
      }
    }
  }
  const lines = [columns.map(cell).join(',')];
  for (const row of rows) lines.push(columns.map((column) => cell(row[column])).join(','));
  return `\uFEFF${lines.join('\r\n')}`;
}

/** Standard padded base64 of raw bytes, as the export action expects. */
export function bytesBase64(bytes: Uint8Array): string {
  // btoa takes one character per byte; chunks keep the argument list of fromCharCode small.
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

/** Standard padded base64 of the text's UTF-8 bytes. */
export function utf8Base64(text: string): string {
  return bytesBase64(new TextEncoder().encode(text));
}
