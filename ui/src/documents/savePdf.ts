import type { PdfFile } from '../gateway/documentActions';
import { gateway } from '../gateway/gateway';
import { chooseSavePath } from '../gateway/native';

/**
 * Asks where to save `<baseName>.pdf` and has the backend write the document there. Answers
 * false when the user cancelled; a failure rejects with the backend's message.
 */
export async function save_pdf(pdf: Pick<PdfFile, 'base64'>, baseName: string): Promise<boolean> {
  const path = await chooseSavePath({
    defaultPath: `${baseName}.pdf`,
    filters: [{ name: 'PDF', extensions: ['pdf'] }],
  });
  if (!path) return false;
  await gateway.execute('export.file', { path, base64: pdf.base64 });
  return true;
}
