import { gateway } from '../gateway/gateway';
import { chooseSavePath } from '../gateway/native';
import type { Row } from '../gateway/actions';
import { buildCsv, utf8Base64 } from '../lib/csv';

/**
 * Asks where to save `<page>.csv` and writes the rows there. Answers false when the user
 * cancelled; a failure rejects with the backend's message.
 */
export async function exportRowsAsCsv(page: string, rows: readonly Row[]): Promise<boolean> {
  const path = await chooseSavePath({
    defaultPath: `${page.toLowerCase()}.csv`,
    filters: [{ name: 'CSV', extensions: ['csv'] }],
  });
  if (!path) return false;
  await gateway.execute('export.file', { path, base64: utf8Base64(buildCsv(rows)) });
  return true;
}
