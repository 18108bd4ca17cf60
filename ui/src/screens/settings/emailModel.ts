// The E-mail tab's form: the mail settings as typed, and what a save sends. The backend checks
// every value again; these checks only say early, beside the field, what it would refuse.

import type {
  MailKind,
  MailKindSettings,
  MailSecurity,
  MailSettings,
  MailSettingsSave,
  MailTemplate,
} from '../../gateway/outboxActions';

/** The messages the program writes itself, in the order the tab lists them. */
export const MAIL_KINDS: readonly MailKind[] = [
  'booking_confirmed',
  'pickup_tomorrow',
  'return_tomorrow',
  'overdue',
  'payment_received',
];

export const MAIL_SECURITIES: readonly MailSecurity[] = ['starttls', 'tls', 'plain'];

/** Whose text a kind falls back to in a language the shop has written none for. */
export const FALLBACK_LANGUAGE = 'en';

export interface EmailForm {
  host: string;
  port: string;
  security: MailSecurity;
  username: string;
  /** A new password; "" keeps the saved one. */
  password: string;
  /** "Clear" was pressed: the saved password goes with the next save. */
  clearPassword: boolean;
  sender_name: string;
  sender_address: string;
  language: string;
  kinds: Record<MailKind, MailKindSettings>;
}

export function emailForm(settings: MailSettings): EmailForm {
  return {
    host: settings.host,
    port: String(settings.port),
    security: settings.security,
    username: settings.username,
    password: '',
    clearPassword: false,
    sender_name: settings.sender_name,
    sender_address: settings.sender_address,
    language: settings.language,
    kinds: settings.kinds,
  };
}

/** The names of this computer's own interface: the only servers a plain connection may reach. */
export function isLoopbackHost(host: string): boolean {
  const name = host.trim();
  if (name === 'localhost' || name === '::1' || name === '[::1]') return true;
  const parts = name.split('.');
  return (
    parts.length === 4 &&
    parts[0] === '127' &&
    parts.every((part) => /^\d{1,3}$/.test(part) && Number(part) <= 255)
  );
}

/** True when the form asks for an unencrypted connection to another computer. */
export const isPlainRefused = (form: Pick<EmailForm, 'host' | 'security'>) =>
  form.security === 'plain' && form.host.trim() !== '' && !isLoopbackHost(form.host);

/** Why the port cannot be saved, or "". */
export function portProblem(port: string): string {
  const text = port.trim();
  if (!/^\d+$/.test(text) || Number(text) < 1 || Number(text) > 65535) {
    return 'Choose a port between 1 and 65535';
  }
  return '';
}

/** The usual port of each kind of connection, offered when the port was the other one's. */
const USUAL_PORT: Record<MailSecurity, string> = { starttls: '587', tls: '465', plain: '25' };

/** The port after switching to `security`: a usual port follows the switch, a chosen one stays. */
export function portAfterSwitch(port: string, security: MailSecurity): string {
  return Object.values(USUAL_PORT).includes(port.trim()) ? USUAL_PORT[security] : port;
}

/** What `mail.settings.save` receives; the password only when it changes. */
export function savePayload(form: EmailForm): MailSettingsSave {
  const payload: MailSettingsSave = {
    host: form.host.trim(),
    port: Number(form.port.trim()),
    security: form.security,
    username: form.username.trim(),
    sender_name: form.sender_name.trim(),
    sender_address: form.sender_address.trim(),
    language: form.language,
    kinds: form.kinds,
  };
  if (form.password !== '') payload.password = form.password;
  else if (form.clearPassword) payload.password = '';
  return payload;
}

/**
 * The kind's text in `language` as the editor shows it, and whether the shop wrote that language's
 * own; a language without one shows the text the sender would fall back to.
 */
export function shownTemplate(
  kinds: EmailForm['kinds'],
  kind: MailKind,
  language: string,
): { template: MailTemplate; isOwn: boolean } {
  const templates = kinds[kind].templates;
  const own = templates[language];
  if (own) return { template: own, isOwn: true };
  return { template: templates[FALLBACK_LANGUAGE] ?? { subject: '', body: '' }, isOwn: false };
}

/** The kinds with one kind's text in one language replaced. */
export function withTemplate(
  kinds: EmailForm['kinds'],
  kind: MailKind,
  language: string,
  template: MailTemplate,
): EmailForm['kinds'] {
  const entry = kinds[kind];
  return {
    ...kinds,
    [kind]: { ...entry, templates: { ...entry.templates, [language]: template } },
  };
}

export function withEnabled(
  kinds: EmailForm['kinds'],
  kind: MailKind,
  enabled: boolean,
): EmailForm['kinds'] {
  return { ...kinds, [kind]: { ...kinds[kind], enabled } };
}
