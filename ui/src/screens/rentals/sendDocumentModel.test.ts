import { describe, expect, it } from 'vitest';
import { unknownPlaceholders } from '../../lib/mailText';
import { DOCUMENT_TEXTS, SENT_DOCUMENTS, documentFor } from './sendDocumentModel';
// The backend's own list of placeholders, read as text: the texts below may use only those.
import mailSettingsSource from '../../../../src/outbox/mail_settings.cc?raw';

const placeholders = [
  ...(/kPlaceholders = \{([\s\S]*?)\};/.exec(mailSettingsSource)?.[1] ?? '').matchAll(
    /"(\{\w+\})"/g,
  ),
].map((match) => match[1]);

describe('document messages', () => {
  it('reads the placeholders the backend fills', () => {
    expect(placeholders).toContain('{customer}');
    expect(placeholders).toContain('{reference}');
  });

  it.each(SENT_DOCUMENTS)('the %s text uses only placeholders the backend fills', (document) => {
    const { subject, body } = DOCUMENT_TEXTS[document];
    expect(unknownPlaceholders(`${subject}\n${body}`, placeholders)).toEqual([]);
    expect(subject).not.toMatch(/[\r\n]/);
  });

  it.each([
    ['quotation', 'Quotation'],
    ['confirmed', 'Invoice'],
    ['completed', 'Invoice'],
  ])('a %s booking sends its %s', (status, document) => {
    expect(documentFor(status)).toBe(document);
  });
});
