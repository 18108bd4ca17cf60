import type { jsPDF } from 'jspdf';
import { gateway } from '../gateway/gateway';
import { chooseSavePath } from '../gateway/native';
import { bytesBase64 } from '../lib/csv';

/**
 * Asks where to save `<baseName>.pdf` and has the backend write the document there. Answers
 * false when the user cancelled; a failure rejects with the backend's message.
 */
export async function save_pdf(pdf: jsPDF, baseName: string): Promise<boolean> {
  const path = await chooseSavePath({
    defaultPath: `${baseName}.pdf`,
    filters: [{ name: 'PDF', extensions: ['pdf'] }],
  });
  if (!path) return false;
  const bytes = new Uint8Array(pdf.output('arraybuffer'));
  await gateway.execute('export.file', { path, base64: bytesBase64(bytes) });
  return true;
}
