// The first-run form: its defaults, when each step is complete, and the payload it sends.

import type { GoogleSignup, SetupPayload } from '../../gateway/actions';

export interface SetupForm {
  ownerName: string;
  country: string;
  businessName: string;
  currency: string;
  dateFormat: string;
  timezone: string;
  phone: string;
  email: string;
  address: string;
  graceMinutes: string;
  taxBps: string;
  lateDaily: string;
  depositPolicy: string;
  adminName: string;
  username: string;
  password: string;
  confirm: string;
}

export const CURRENCIES: ReadonlyArray<[string, string]> = [
  ['LKR', 'Sri Lankan Rupee'],
  ['USD', 'US Dollar'],
  ['EUR', 'Euro'],
  ['GBP', 'British Pound'],
  ['AUD', 'Australian Dollar'],
  ['CAD', 'Canadian Dollar'],
  ['INR', 'Indian Rupee'],
  ['AED', 'UAE Dirham'],
  ['SGD', 'Singapore Dollar'],
];

export const DATE_FORMATS = ['DD/MM/YYYY', 'YYYY-MM-DD', 'MM/DD/YYYY'] as const;

export function emptySetupForm(): SetupForm {
  return {
    ownerName: '',
    country: 'Sri Lanka',
    businessName: '',
    currency: 'LKR',
    dateFormat: 'DD/MM/YYYY',
    timezone: 'Asia/Colombo',
    phone: '',
    email: '',
    address: '',
    graceMinutes: '30',
    taxBps: '0',
    lateDaily: '0',
    depositPolicy: 'Full equipment deposit required prior to dispatch.',
    adminName: 'System Administrator',
    username: 'admin',
    password: '',
    confirm: '',
  };
}

/** The form after a Google sign-up: the account's address is the user name and contact e-mail. */
export function formForGoogle(form: SetupForm, google: GoogleSignup): SetupForm {
  const name = (google.name ?? '').trim();
  return {
    ...form,
    username: google.email,
    email: google.email,
    ownerName: name || form.ownerName,
    adminName: name || form.adminName,
  };
}

export const detailsComplete = (form: SetupForm) =>
  form.ownerName.trim() !== '' && form.businessName.trim() !== '';

export const advancedComplete = (form: SetupForm) =>
  form.businessName.trim() !== '' &&
  form.currency.trim().length === 3 &&
  form.timezone.trim() !== '';

export const administratorComplete = (form: SetupForm) =>
  form.adminName.trim() !== '' &&
  [...form.username.trim()].length >= 3 &&
  [...form.password].length >= 12 &&
  form.password === form.confirm;

/** A number field: empty means the default; anything else is sent as typed for the backend to judge. */
function numberOr(text: string, fallback: number): number {
  const trimmed = text.trim();
  return trimmed === '' ? fallback : Number(trimmed);
}

export function buildSetupPayload(form: SetupForm, ticket: string | null): SetupPayload {
  const payload: SetupPayload = {
    name: form.adminName.trim(),
    username: form.username.trim(),
    password: form.password,
    settings: {
      business_name: form.businessName.trim(),
      currency: form.currency.trim().toUpperCase(),
      timezone: form.timezone.trim(),
      date_format: form.dateFormat.trim(),
      address: form.address.trim(),
      phone: form.phone.trim(),
      country: form.country.trim(),
      email: form.email.trim(),
      tax_bps: numberOr(form.taxBps, 0),
      grace_minutes: numberOr(form.graceMinutes, 30),
      late_daily: numberOr(form.lateDaily, 0),
      deposit_policy: form.depositPolicy,
      invoice_prefix: 'RNT',
      opening_hours: 'Monday–Saturday, 09:00–18:00',
    },
  };
  if (ticket) payload.ticket = ticket;
  return payload;
}

/** How far the workspace install has come. */
export interface Install {
  progress: number;
  /** Index of the task in progress; tasks before it are done. */
  task: number;
  error: string | null;
}
