// What "Send to customer" starts from: which document, and the words that go with each. The
// backend fills the placeholders from the booking when the dialog asks for a preview.

import type { MailTemplate, SentDocument } from '../../gateway/outboxActions';

export const SENT_DOCUMENTS: readonly SentDocument[] = ['Invoice', 'Quotation', 'Payment Receipt'];

/** A quotation sends its quotation; every other booking its invoice. */
export const documentFor = (status: string): SentDocument =>
  status === 'quotation' ? 'Quotation' : 'Invoice';

export const DOCUMENT_TEXTS: Record<SentDocument, MailTemplate> = {
  Invoice: {
    subject: 'Invoice {reference} from {business_name}',
    body:
      'Dear {customer},\n\nPlease find attached the invoice for your booking {reference}, from ' +
      '{start} to {end}.\n\nTotal: {total}\nStill to pay: {outstanding}\n\nIf you have any ' +
      'questions, call us on {business_phone} or write to {business_email}.\n\n{business_name}',
  },
  Quotation: {
    subject: 'Quotation {reference} from {business_name}',
    body:
      'Dear {customer},\n\nThank you for your enquiry. Please find attached our quotation ' +
      '{reference} for {start} to {end}.\n\nTotal: {total}\n\nTo book, reply to this message or ' +
      'call us on {business_phone}.\n\n{business_name}',
  },
  'Payment Receipt': {
    subject: 'Receipt for {reference} from {business_name}',
    body:
      'Dear {customer},\n\nThank you for your payment. Please find attached the receipt for ' +
      'your booking {reference}.\n\nStill to pay: {outstanding}\n\n{business_name}',
  },
};
