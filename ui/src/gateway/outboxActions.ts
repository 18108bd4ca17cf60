// Actions of the e-mail settings, the outbox and sending a booking's document to its customer.

type Empty = Record<string, never>;

/** The messages the sender writes on its own. */
export type MailKind =
  'booking_confirmed' | 'pickup_tomorrow' | 'return_tomorrow' | 'overdue' | 'payment_received';

/** How the connection to the mail server is protected; `plain` only to this computer. */
export type MailSecurity = 'starttls' | 'tls' | 'plain';

export interface MailTemplate {
  subject: string;
  body: string;
}

export interface MailKindSettings {
  enabled: boolean;
  /** By language code; a language without its own text uses the English one. */
  templates: Record<string, MailTemplate>;
}

/** The outgoing mail settings; the password itself never leaves the computer that sends. */
export interface MailSettings {
  /** Empty: e-mail is not set up. */
  host: string;
  port: number;
  security: MailSecurity;
  /** Empty: the server is used without signing in. */
  username: string;
  password_set: boolean;
  sender_name: string;
  sender_address: string;
  /** The language the program writes its messages in. */
  language: string;
  /** Each kind's texts hold the built-in English one unless the shop stored its own. */
  kinds: Record<MailKind, MailKindSettings>;
  /** What a text may contain, braces included: "{customer}", "{reference}", … */
  placeholders: string[];
}

/** Kinds and their templates are replaced whole; `password` left out keeps the saved one. */
export type MailSettingsSave = Omit<MailSettings, 'password_set' | 'placeholders'> & {
  /** "" removes the saved password. */
  password?: string;
};

export type MessageStatus = 'queued' | 'sent' | 'failed' | 'cancelled';

export interface MessageAttachment {
  id: string;
  file_name: string;
  content_type: string;
  /** The booking document drawn into it, if it is one. */
  document: string | null;
  /** Bytes; null until the document is drawn, when the message is first sent. */
  size: number | null;
}

/** One message of the outbox as it was (or will be) sent. */
export interface OutboxMessage {
  id: string;
  channel: string;
  status: MessageStatus;
  /** A kind of message the program writes itself, "document", "test", or "" for others. */
  kind: string;
  recipient: string;
  subject: string;
  body: string;
  attempts: number;
  /** The mail server's or the connection's own words about the last failed attempt. */
  last_error: string;
  created_at: number;
  sent_at: number | null;
  /** When a queued message that failed to go is tried next; null: at the sender's next turn. */
  next_attempt_at: number | null;
  booking_id: string | null;
  party_id: string | null;
  attachments: MessageAttachment[];
}

/** The documents a booking can send, named as the document actions name them. */
export type SentDocument = 'Invoice' | 'Quotation' | 'Payment Receipt';

export interface DocumentMail {
  booking_id: string;
  kind: SentDocument;
  recipient: string;
  subject: string;
  body: string;
}

/**
 * A message filled with a booking's values (or sample ones without a booking): the kind's stored
 * text in `language`, or the `subject` and `body` sent, as they are being edited.
 */
export interface MailPreviewQuery {
  kind: MailKind;
  language?: string;
  booking_id?: string;
  subject?: string;
  body?: string;
}

type Queued = { id: string; status: MessageStatus };

export type OutboxActions = {
  'mail.settings': { payload: Empty; result: MailSettings };
  'mail.settings.save': { payload: MailSettingsSave; result: MailSettings };
  /** Queues a test message; the sender delivers it, so the outcome is read from the message. */
  'mail.test': { payload: { to: string }; result: Queued };
  'mail.preview': { payload: MailPreviewQuery; result: MailTemplate };
  'outbox.message': { payload: { id: string }; result: OutboxMessage };
  'outbox.retry': { payload: { id: string }; result: OutboxMessage };
  'outbox.cancel': { payload: { id: string }; result: OutboxMessage };
  'booking.send_document': { payload: DocumentMail; result: Queued };
};
