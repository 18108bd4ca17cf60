import { describe, expect, it } from 'vitest';
import type { BusinessSettings, Row } from '../gateway/actions';
import { formatMoney } from '../lib/amount';
import {
  booking_document,
  layoutBookingDocument,
  type BookingDocumentSource,
  type DocumentKind,
} from './bookingDocument';
import type { ImageSize } from './pageWriter';
import { RecordingWriter } from './recordingWriter';

const JAN_1_NOON_UTC = 1_735_732_800;
const JAN_2_9AM_UTC = 1_735_808_400;
const DAY = 86_400;

const CURRENT: BusinessSettings = {
  business_name: 'Hill Tools',
  address: 'Main Street 1, Kandy',
  phone: '011 555 0100',
  email: 'desk@hill.example',
  currency: 'LKR',
  return_policy: 'Return items clean within 24 hours of the end time.',
};

const lkr = (minor: number) => formatMoney(minor, 'LKR');

function item(name: string, extra: Row = {}): Row {
  return {
    name,
    tag: null,
    quantity: 2,
    rate: 1500,
    units: 3,
    interval: 'day',
    total: 9000,
    ...extra,
  };
}

function detail(extra: Partial<BookingDocumentSource> = {}): BookingDocumentSource {
  return {
    items: [item('Drill', { tag: 'DR-7' }), item('Ladder')],
    balances: { paid: 4000, outstanding: 7850, held: 3000 },
    ledger: [],
    ...extra,
    booking: {
      reference: 'BK-0042',
      customer_name: 'Ada Perera',
      customer_address: '12 Lake Road',
      start_at: JAN_1_NOON_UTC,
      end_at: JAN_1_NOON_UTC + 3 * DAY,
      status: 'confirmed',
      subtotal: 9000,
      discount: 500,
      tax: 850,
      total: 9350,
      charges: 2500,
      ...extra.booking,
    },
  };
}

function layout(
  input: BookingDocumentSource,
  kind: DocumentKind = 'Invoice',
  images: ReadonlyMap<string, ImageSize> = new Map(),
  settings: BusinessSettings = CURRENT,
): RecordingWriter {
  const writer = new RecordingWriter(images);
  layoutBookingDocument(writer, input, settings, kind);
  return writer;
}

describe('booking document layout', () => {
  it('places each block where the page design puts it', () => {
    const writer = layout(detail());
    const expected: Array<[string, number, number, 'left' | 'right', number]> = [
      ['Hill Tools', 15, 20, 'left', 23],
      ['Main Street 1, Kandy', 15, 28, 'left', 10],
      ['011 555 0100  desk@hill.example', 15, 33, 'left', 10],
      ['INVOICE  BK-0042', 15, 50, 'left', 20],
      ['Customer: Ada Perera', 15, 60, 'left', 10],
      ['12 Lake Road', 15, 68, 'left', 10],
      ['Rental: 2025-01-01 12:00 — 2025-01-04 12:00', 15, 76, 'left', 10],
      ['Status: Confirmed', 15, 84, 'left', 10],
      ['DESCRIPTION / QUANTITY / RATE / PERIODS', 18, 95, 'left', 10],
      ['AMOUNT', 193, 95, 'right', 10],
      [`Drill [DR-7] · 2 × ${lkr(1500)} × 3 day`, 18, 106, 'left', 10],
      ['Ladder · 2', 18, 117, 'left', 10],
      ['Subtotal', 120, 128, 'left', 10],
      ['Return items clean', 15, 194, 'left', 10],
    ];
    for (const [prefix, x, y, align, size] of expected) {
      expect(writer.find(prefix), prefix).toMatchObject({ x, y, align, size, page: 1 });
    }
    expect(writer.bands).toEqual([
      { x: 15, y: 90, width: 180, height: 9, colour: [235, 242, 239], page: 1 },
    ]);
    expect(writer.find('Hill Tools').colour).toEqual([27, 75, 66]);
    expect(writer.find('INVOICE').colour).toEqual([30, 30, 30]);
  });

  it('lists the totals beside right-aligned amounts, 7 mm apart', () => {
    const writer = layout(detail());
    const totals: Array<[string, number]> = [
      ['Subtotal', 9000],
      ['Discount', 500],
      ['Tax', 850],
      ['Additional charges', 2500],
      ['Total', 11850],
      ['Paid / applied', 4000],
      ['Outstanding', 7850],
      ['Deposit held', 3000],
    ];
    totals.forEach(([label, amount], index) => {
      const y = 128 + 7 * index;
      expect(writer.texts).toContainEqual(expect.objectContaining({ text: label, x: 120, y }));
      expect(writer.texts).toContainEqual(
        expect.objectContaining({ text: lkr(amount), x: 193, y, align: 'right' }),
      );
    });
  });

  it.each<[string, unknown, string, string]>([
    [
      'the snapshot settings when the booking carries them',
      JSON.stringify({
        tax_bps: 0,
        settings: {
          business_name: 'Hill Tools & Sons',
          currency: 'USD',
          timezone: 'Asia/Colombo',
          date_format: 'DD/MM/YYYY',
        },
      }),
      'Hill Tools & Sons',
      'Rental: 01/01/2025 17:30 — 04/01/2025 17:30',
    ],
    [
      'the current settings when the snapshot has none',
      JSON.stringify({ tax_bps: 0 }),
      'Hill Tools',
      'Rental: 2025-01-01 12:00 — 2025-01-04 12:00',
    ],
    [
      'the current settings when the snapshot is not JSON',
      '{"settings":',
      'Hill Tools',
      'Rental: 2025-01-01 12:00',
    ],
    [
      'the current settings when the snapshot settings are not an object',
      JSON.stringify({ settings: 'Hill' }),
      'Hill Tools',
      'Rental: 2025-01-01 12:00',
    ],
  ])('prints with %s', (_case, snapshot, name, rental) => {
    const writer = layout(detail({ booking: { snapshot } }));
    expect(writer.texts[0]).toMatchObject({ text: name, x: 15, y: 20 });
    expect(writer.find('Rental:').text.startsWith(rental)).toBe(true);
  });

  it('formats money in the snapshot currency', () => {
    const snapshot = JSON.stringify({ settings: { business_name: 'Old', currency: 'USD' } });
    const writer = layout(detail({ booking: { snapshot } }));
    expect(writer.find('Drill').text).toContain('2 × $15.00 × 3 day');
    expect(writer.texts).toContainEqual(
      expect.objectContaining({ text: '$118.50', x: 193, align: 'right' }),
    );
  });

  it('continues a long item list on a new page with amounts still at x 193', () => {
    const items = Array.from({ length: 30 }, (_, index) =>
      item(`Scaffold ${index + 1}`, { total: 100 * (index + 1) }),
    );
    items[20] = item('Extra long description '.repeat(5), { total: 2100 });
    const writer = layout(detail({ items }));
    const lines = writer.texts.filter(
      (drawn) => drawn.x === 18 && !drawn.text.startsWith('DESCRIPTION'),
    );

    items.forEach((line, index) => {
      const first = writer.find(`${String(line.name)} ·`.slice(0, 30));
      const amount = writer.texts.find((drawn) => drawn.text === lkr(100 * (index + 1)));
      expect(amount, `item ${index + 1}`).toMatchObject({
        x: 193,
        align: 'right',
        y: first.y,
        page: first.page,
      });
    });
    expect(writer.page).toBeGreaterThan(1);
    const firstOnPageTwo = lines.find((drawn) => drawn.page === 2);
    expect(firstOnPageTwo?.y).toBe(20);
    for (const drawn of lines) expect(drawn.y, drawn.text).toBeLessThanOrEqual(265 - 6);
    // The wrapped line continues 6 mm below its first line.
    const long = writer.find('Extra long');
    expect(lines[lines.indexOf(long) + 1]).toMatchObject({ y: long.y + 6, page: long.page });
  });

  it('lists every ledger entry, reversals included, only on a receipt', () => {
    const snapshot = JSON.stringify({ settings: { ...CURRENT, timezone: 'Asia/Colombo' } });
    const ledger: Row[] = [
      { created_at: JAN_2_9AM_UTC, kind: 'payment', amount: 4000, method: 'cash', reference: 'R1' },
      { created_at: JAN_2_9AM_UTC + 60, kind: 'reversal', amount: -4000, method: 'adjustment' },
      { created_at: JAN_2_9AM_UTC + 120, kind: 'deposit', amount: 3000, method: 'card' },
    ];
    const receipt = layout(detail({ ledger, booking: { snapshot } }), 'Payment Receipt');
    const entries = receipt.texts.filter((drawn) => drawn.text.startsWith('2025-01-02'));
    // Ledger times follow today's display settings (UTC here), not the booking's zone.
    expect(entries.map((drawn) => [drawn.text, drawn.x, drawn.y])).toEqual([
      [`2025-01-02 09:00 · Payment · ${lkr(4000)} · Cash · R1`, 15, 194],
      [`2025-01-02 09:01 · Reversal · ${lkr(-4000)} · Adjustment · `, 15, 204],
      [`2025-01-02 09:02 · Deposit · ${lkr(3000)} · Card · `, 15, 214],
    ]);
    expect(receipt.find('PAYMENT RECEIPT  BK-0042').y).toBe(50);
    expect(receipt.find('Return items').y).toBe(234);

    const invoice = layout(detail({ ledger, booking: { snapshot } }), 'Invoice');
    expect(invoice.texts.some((drawn) => drawn.text.startsWith('2025-01-02'))).toBe(false);
  });

  it.each<[string, ImageSize, number, number]>([
    ['a wide logo to the box width', { width: 280, height: 90 }, 28, 9],
    ['a tall logo to the box height', { width: 100, height: 300 }, 6, 18],
    ['a small logo up to the box', { width: 14, height: 9 }, 28, 18],
  ])('scales %s', (_case, size, width, height) => {
    const logo = 'data:image/png;base64,TE9HTw==';
    const settings = { ...CURRENT, logo };
    const writer = layout(detail(), 'Invoice', new Map([[logo, size]]), settings);
    expect(writer.images).toHaveLength(1);
    const [drawn] = writer.images;
    expect(drawn).toMatchObject({ x: 167, y: 12, page: 1 });
    expect(drawn.width).toBeCloseTo(width, 9);
    expect(drawn.height).toBeCloseTo(height, 9);
  });

  it('draws no image without a logo and fails on an unreadable one', () => {
    expect(layout(detail(), 'Invoice', new Map(), { ...CURRENT, logo: '' }).images).toEqual([]);
    const broken = { ...CURRENT, logo: 'data:image/png;base64,AAAA' };
    expect(() => layout(detail(), 'Invoice', new Map(), broken)).toThrow(
      'The business logo could not be read.',
    );
  });
});

// A 1 × 1 PNG.
const PIXEL =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

describe('booking_document', () => {
  it('writes a PDF holding the heading, with a real logo', () => {
    const pdf = booking_document(detail(), { ...CURRENT, logo: PIXEL }, 'Quotation');
    const text = pdf.output();
    expect(text.startsWith('%PDF-')).toBe(true);
    expect(text).toContain('(QUOTATION  BK-0042) Tj');
    expect(text).toContain('/Subtype /Image');
  });

  it('fails when the real decoder cannot read the logo', () => {
    const broken = { ...CURRENT, logo: 'data:image/png;base64,AAAA' };
    expect(() => booking_document(detail(), broken, 'Invoice')).toThrow(
      'The business logo could not be read.',
    );
  });
});
