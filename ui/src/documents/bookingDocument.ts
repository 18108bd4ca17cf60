// Customer documents of one booking: invoice, quotation and payment receipt. The backend draws
// them from the booking's stored detail with the settings frozen into the booking when it was
// made, so a later change of name, logo, currency or zone leaves old documents as they were.

import type { DocumentKind, PdfFile } from '../gateway/documentActions';
import { gateway } from '../gateway/gateway';

export type { DocumentKind, PdfFile } from '../gateway/documentActions';

/**
 * The invoice, quotation or receipt of a booking as a PDF. Rejects with the backend's message,
 * such as "The business logo could not be read.".
 */
export async function booking_document(bookingId: string, kind: DocumentKind): Promise<PdfFile> {
  const { base64, file_name, pages } = await gateway.execute('document.booking', {
    booking_id: bookingId,
    kind,
  });
  return { base64, fileName: file_name, pages };
}
