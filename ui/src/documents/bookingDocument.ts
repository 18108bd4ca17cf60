// Customer documents of one booking: invoice, quotation and payment receipt. They are rebuilt
// from the booking detail each time and printed with the settings frozen into the booking when it
// was made, so a later change of name, logo, currency or zone leaves old documents as they were.

import type { jsPDF } from 'jspdf';
import type { BookingDetail, BusinessSettings, Row } from '../gateway/actions';
import { formatMoney } from '../lib/amount';
import { formatDateTime } from '../lib/datetime';
import { label as wordsFor } from '../lib/labels';
import { numberField, textField } from '../lib/records';
import {
  PageCursor,
  jsPdfWriter,
  newA4Pdf,
  type ImageSize,
  type PageWriter,
  type Rgb,
} from './pageWriter';

export type DocumentKind = 'Invoice' | 'Quotation' | 'Payment Receipt';

/** The members of a `booking.detail` answer that documents read. */
export type BookingDocumentSource = Pick<
  BookingDetail,
  'booking' | 'items' | 'balances' | 'ledger'
>;

const BRAND: Rgb = [27, 75, 66];
const INK: Rgb = [30, 30, 30];
const BAND: Rgb = [235, 242, 239];

const LEFT = 15;
const INDENT = 18;
const AMOUNT_RIGHT = 193;
const TOTAL_LABEL = 120;
const PAGE_TOP = 20;

const LOGO_LEFT = 167;
const LOGO_TOP = 12;
const LOGO_BOX_WIDTH = 28;
const LOGO_BOX_HEIGHT = 18;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** The settings frozen into the booking's snapshot, or `current` when it holds none. */
export function documentSettings(booking: Row, current: BusinessSettings): BusinessSettings {
  const snapshot = booking.snapshot;
  if (typeof snapshot !== 'string') return current;
  let parsed: unknown;
  try {
    parsed = JSON.parse(snapshot);
  } catch {
    // A damaged snapshot must not stop the shop from printing; the current settings stand in.
    return current;
  }
  const settings = isObject(parsed) ? parsed.settings : undefined;
  return isObject(settings) ? (settings as BusinessSettings) : current;
}

const UNREADABLE_LOGO = 'The business logo could not be read.';

function logoSize(writer: PageWriter, logo: string): ImageSize {
  try {
    return writer.imageSize(logo);
  } catch (error) {
    // The decoder's own complaint names formats and plugins, not what the user can fix.
    throw new Error(UNREADABLE_LOGO, { cause: error });
  }
}

/** Fits the logo into its box at the top right, keeping its aspect. */
function drawLogo(writer: PageWriter, logo: string): void {
  const { width, height } = logoSize(writer, logo);
  const scale = Math.min(LOGO_BOX_WIDTH / width, LOGO_BOX_HEIGHT / height);
  if (!Number.isFinite(scale) || scale <= 0) throw new Error(UNREADABLE_LOGO);
  writer.image(logo, LOGO_LEFT, LOGO_TOP, width * scale, height * scale);
}

function itemText(item: Row, money: (minor: unknown) => string): string {
  const tag = textField(item, 'tag');
  const name = tag ? `${textField(item, 'name')} [${tag}]` : textField(item, 'name');
  const rate = money(numberField(item, 'rate'));
  return `${name} · ${textField(item, 'quantity')} × ${rate} × ${textField(item, 'units')} ${textField(item, 'interval')}`;
}

/** Draws the document onto `writer`; `booking_document` is this on a real PDF. */
export function layoutBookingDocument(
  writer: PageWriter,
  detail: BookingDocumentSource,
  current: BusinessSettings,
  kind: DocumentKind,
): void {
  const { booking } = detail;
  const settings = documentSettings(booking, current);
  const currency = textField(settings, 'currency') || 'LKR';
  const money = (minor: unknown) => formatMoney(minor, currency);
  const rentalDate = (seconds: unknown) =>
    formatDateTime(seconds, { timezone: settings.timezone, date_format: settings.date_format });
  const cursor = new PageCursor(writer, 28, PAGE_TOP);

  const logo = textField(settings, 'logo');
  if (logo !== '') drawLogo(writer, logo);

  writer.setTextColor(BRAND);
  writer.setFontSize(23);
  writer.text(textField(settings, 'business_name'), LEFT, 20);
  writer.setFontSize(10);
  const contact = `${textField(settings, 'address')}\n${textField(settings, 'phone')}  ${textField(settings, 'email')}`;
  cursor.writeLines(writer.wrap(contact, 175), LEFT, 5);

  cursor.advance(12);
  writer.setTextColor(INK);
  writer.setFontSize(20);
  writer.text(`${kind.toUpperCase()}  ${textField(booking, 'reference')}`, LEFT, cursor.y);
  cursor.advance(10);
  writer.setFontSize(10);
  const rental = `Rental: ${rentalDate(booking.start_at)} — ${rentalDate(booking.end_at)}`;
  for (const line of [
    `Customer: ${textField(booking, 'customer_name')}`,
    textField(booking, 'customer_address'),
    rental,
    `Status: ${wordsFor('booking_status', textField(booking, 'status'), 'en')}`,
  ]) {
    // Each entry takes 8 mm; a wrapped entry's further lines sit 5 mm apart below it.
    cursor.writeLines(writer.wrap(line, 180), LEFT, 5);
    cursor.advance(3);
  }

  cursor.advance(3);
  writer.fillRect(LEFT, cursor.y - 5, 180, 9, BAND);
  writer.text('DESCRIPTION / QUANTITY / RATE / PERIODS', INDENT, cursor.y);
  writer.textRight('AMOUNT', AMOUNT_RIGHT, cursor.y);
  cursor.advance(11);

  for (const item of detail.items) {
    const lines = writer.wrap(itemText(item, money), 135);
    cursor.ensureRoom(lines.length * 6, 265);
    writer.textRight(money(numberField(item, 'total')), AMOUNT_RIGHT, cursor.y);
    cursor.writeLines(lines, INDENT, 6);
    cursor.advance(5);
  }

  const balances = detail.balances;
  const totals: Array<[string, number]> = [
    ['Subtotal', numberField(booking, 'subtotal')],
    ['Discount', numberField(booking, 'discount')],
    ['Tax', numberField(booking, 'tax')],
    ['Additional charges', numberField(booking, 'charges')],
    ['Total', numberField(booking, 'total') + numberField(booking, 'charges')],
    ['Paid / applied', numberField(balances, 'paid')],
    ['Outstanding', numberField(balances, 'outstanding')],
    ['Deposit held', numberField(balances, 'held')],
  ];
  for (const [label, amount] of totals) {
    cursor.ensureRoom(0, 270);
    writer.text(label, TOTAL_LABEL, cursor.y);
    writer.textRight(money(amount), AMOUNT_RIGHT, cursor.y);
    cursor.advance(7);
  }

  if (kind.includes('Receipt')) {
    cursor.advance(10);
    for (const entry of detail.ledger) {
      // Ledger times are the shop's present view of its books, not the booking's frozen one.
      const text = [
        formatDateTime(entry.created_at),
        wordsFor('ledger_kind', textField(entry, 'kind'), 'en'),
        money(numberField(entry, 'amount')),
        wordsFor('payment_method', textField(entry, 'method'), 'en'),
        textField(entry, 'reference'),
      ].join(' · ');
      cursor.ensureRoom(0, 270);
      cursor.writeLines(writer.wrap(text, 180), LEFT, 6);
      cursor.advance(4);
    }
  }

  const policy = textField(settings, 'return_policy');
  if (policy !== '') {
    cursor.advance(10);
    cursor.writeLines(writer.wrap(policy, 180), LEFT, 5, 275);
  }
}

/**
 * The invoice, quotation or receipt of a booking as a PDF. `settings` are the current business
 * settings, used only when the booking carries no snapshot of its own. Throws when the logo
 * cannot be read.
 */
export function booking_document(
  detail: BookingDocumentSource,
  settings: BusinessSettings,
  kind: DocumentKind,
): jsPDF {
  const pdf = newA4Pdf();
  layoutBookingDocument(jsPdfWriter(pdf), detail, settings, kind);
  return pdf;
}
