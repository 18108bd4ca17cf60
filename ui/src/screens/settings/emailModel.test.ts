import { describe, expect, it } from 'vitest';
import type { MailSettings } from '../../gateway/outboxActions';
import {
  emailForm,
  isLoopbackHost,
  isPlainRefused,
  MAIL_KINDS,
  portAfterSwitch,
  portProblem,
  savePayload,
  shownTemplate,
  withEnabled,
  withTemplate,
} from './emailModel';

const ENGLISH = { subject: 'Booking {reference} confirmed', body: 'Dear {customer},' };

function settings(): MailSettings {
  const kinds = {} as MailSettings['kinds'];
  for (const kind of MAIL_KINDS) kinds[kind] = { enabled: false, templates: { en: ENGLISH } };
  kinds.overdue = {
    enabled: true,
    templates: { en: ENGLISH, de: { subject: 'Überfällig', body: 'Hallo {customer},' } },
  };
  return {
    host: 'smtp.example.com',
    port: 587,
    security: 'starttls',
    username: 'desk',
    password_set: true,
    sender_name: 'Harbour Rentals',
    sender_address: 'desk@example.com',
    language: 'de',
    kinds,
    placeholders: ['{customer}', '{reference}'],
  };
}

describe('the saved password', () => {
  it.each([
    ['untouched: left out, so the saved one stays', '', false, undefined],
    ['typed: sent', 'n3w-secret', false, 'n3w-secret'],
    ['cleared: sent empty, so it is removed', '', true, ''],
    ['cleared, then typed: the new one wins', 'n3w-secret', true, 'n3w-secret'],
  ] as const)('%s', (_, password, clearPassword, sent) => {
    const payload = savePayload({ ...emailForm(settings()), password, clearPassword });
    expect('password' in payload).toBe(sent !== undefined);
    expect(payload.password).toBe(sent);
  });

  it('never sends what only the answer carries', () => {
    const payload = savePayload(emailForm(settings()));
    expect(payload).not.toHaveProperty('password_set');
    expect(payload).not.toHaveProperty('placeholders');
    expect(payload.port).toBe(587);
  });
});

describe('plain connections', () => {
  it.each([
    ['localhost', true],
    ['127.0.0.1', true],
    [' 127.1.2.3 ', true],
    ['::1', true],
    ['[::1]', true],
    ['127.0.0.256', false],
    ['128.0.0.1', false],
    ['127.example.com', false],
    ['smtp.example.com', false],
  ])('%s is this computer: %s', (host, loopback) => {
    expect(isLoopbackHost(host)).toBe(loopback);
  });

  it.each([
    ['smtp.example.com', 'plain', true],
    ['localhost', 'plain', false],
    ['', 'plain', false],
    ['smtp.example.com', 'tls', false],
  ] as const)('%s over %s is refused: %s', (host, security, refused) => {
    expect(isPlainRefused({ host, security })).toBe(refused);
  });
});

describe('the port', () => {
  it.each([
    ['587', ''],
    ['1', ''],
    ['65535', ''],
    ['0', 'Choose a port between 1 and 65535'],
    ['65536', 'Choose a port between 1 and 65535'],
    ['5.5', 'Choose a port between 1 and 65535'],
    ['', 'Choose a port between 1 and 65535'],
  ])('%s: "%s"', (port, problem) => {
    expect(portProblem(port)).toBe(problem);
  });

  it.each([
    ['587', 'tls', '465'],
    ['465', 'starttls', '587'],
    ['25', 'starttls', '587'],
    ['2525', 'tls', '2525'],
  ] as const)('%s after switching to %s is %s', (port, security, after) => {
    expect(portAfterSwitch(port, security)).toBe(after);
  });
});

describe('message texts', () => {
  it('shows a language its own text, or the English one it falls back to', () => {
    const { kinds } = emailForm(settings());
    expect(shownTemplate(kinds, 'overdue', 'de')).toEqual({
      template: { subject: 'Überfällig', body: 'Hallo {customer},' },
      isOwn: true,
    });
    expect(shownTemplate(kinds, 'overdue', 'fr')).toEqual({ template: ENGLISH, isOwn: false });
  });

  it('edits one language of one kind and keeps every other text and switch', () => {
    const { kinds } = emailForm(settings());
    const edited = withEnabled(
      withTemplate(kinds, 'overdue', 'fr', { subject: 'En retard', body: 'Bonjour' }),
      'pickup_tomorrow',
      true,
    );
    expect(Object.keys(edited.overdue.templates).sort()).toEqual(['de', 'en', 'fr']);
    expect(edited.overdue.enabled).toBe(true);
    expect(edited.pickup_tomorrow).toEqual({ enabled: true, templates: { en: ENGLISH } });
    expect(kinds.overdue.templates).not.toHaveProperty('fr');
    expect(kinds.pickup_tomorrow.enabled).toBe(false);
  });
});
