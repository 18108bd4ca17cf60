// Actions that draw the shop's documents as PDF files in the backend, where every script shapes.

import type { Row } from './shapes';

/** A PDF drawn by the backend: its bytes as standard base64 and its page count. */
export interface PdfFile {
  base64: string;
  /** The name the desk saves a booking's document under. */
  fileName?: string;
  pages: number;
}

export type DocumentKind = 'Invoice' | 'Quotation' | 'Payment Receipt';

export type DocumentActions = {
  /** The booking's document, printed with the settings frozen into the booking. */
  'document.booking': {
    payload: { booking_id: string; kind: DocumentKind };
    result: { base64: string; file_name: string; pages: number };
  };
  /** A list printed one paragraph per record; `columns` orders each record's fields. */
  'document.rows': {
    payload: {
      title: string;
      subtitle: string;
      rows: readonly Row[];
      columns: readonly string[];
      generated_at: string;
    };
    result: { base64: string; pages: number };
  };
};
