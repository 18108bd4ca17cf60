import { describe, expect, it } from 'vitest';
import {
  administratorComplete,
  advancedComplete,
  buildSetupPayload,
  emptySetupForm,
  formForGoogle,
} from './setupModel';

describe('setup payload', () => {
  it('trims texts, upper-cases the currency and fills empty numbers with their defaults', () => {
    const form = {
      ...emptySetupForm(),
      businessName: '  Lanka Tools  ',
      currency: 'usd',
      email: ' shop@example.com ',
      adminName: ' Ann Perera ',
      username: ' ann ',
      password: ' secret pass 12 ',
      taxBps: '',
      graceMinutes: ' ',
      lateDaily: '',
    };
    const payload = buildSetupPayload(form, null);
    expect(payload).toEqual({
      name: 'Ann Perera',
      username: 'ann',
      password: ' secret pass 12 ',
      settings: {
        business_name: 'Lanka Tools',
        currency: 'USD',
        timezone: 'Asia/Colombo',
        date_format: 'DD/MM/YYYY',
        address: '',
        phone: '',
        country: 'Sri Lanka',
        email: 'shop@example.com',
        tax_bps: 0,
        grace_minutes: 30,
        late_daily: 0,
        deposit_policy: 'Full equipment deposit required prior to dispatch.',
        invoice_prefix: 'RNT',
        opening_hours: 'Monday–Saturday, 09:00–18:00',
      },
    });
    expect('ticket' in payload).toBe(false);
  });

  it('sends typed numbers as numbers and carries the Google ticket', () => {
    const payload = buildSetupPayload(
      { ...emptySetupForm(), taxBps: '1500', graceMinutes: '0', lateDaily: '250' },
      'tk-1',
    );
    expect(payload.settings.tax_bps).toBe(1500);
    expect(payload.settings.grace_minutes).toBe(0);
    expect(payload.settings.late_daily).toBe(250);
    expect(payload.ticket).toBe('tk-1');
  });

  it('takes user name, contact e-mail and names from a Google sign-up', () => {
    const form = formForGoogle(emptySetupForm(), {
      ticket: 't',
      email: 'owner@example.com',
      name: 'Nimal',
      picture: null,
    });
    expect([form.username, form.email, form.ownerName, form.adminName]).toEqual([
      'owner@example.com',
      'owner@example.com',
      'Nimal',
      'Nimal',
    ]);
  });
});

describe('step completeness', () => {
  const ready = {
    ...emptySetupForm(),
    businessName: 'Shop',
    password: 'abcdefghijkl',
    confirm: 'abcdefghijkl',
  };

  it.each([
    [{}, true],
    [{ password: 'abcdefghijk', confirm: 'abcdefghijk' }, false],
    [{ confirm: 'abcdefghijkX' }, false],
    [{ username: ' ab ' }, false],
    [{ username: 'abc' }, true],
    [{ adminName: '   ' }, false],
  ])('administrator step with %o is complete: %s', (change, complete) => {
    expect(administratorComplete({ ...ready, ...change })).toBe(complete);
  });

  it.each([
    [{}, true],
    [{ businessName: '  ' }, false],
    [{ currency: 'LK' }, false],
    [{ timezone: '' }, false],
  ])('advanced step with %o is complete: %s', (change, complete) => {
    expect(advancedComplete({ ...ready, ...change })).toBe(complete);
  });
});
