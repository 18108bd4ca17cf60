import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { BookingQuote, QuoteLine } from '../../gateway/actions';
import { setBusinessClock } from '../../lib/datetime';
import type { FormValues } from '../../widgets/RecordForm';
import { emptyLine, type LineDraft } from './bookingRules';
import {
  lineStocks,
  quotedAvailability,
  quoteRequest,
  stockFigures,
  stockQuery,
  type LineStock,
} from './reservationPreviewModel';

const VALUES: FormValues = {
  customer_id: 'c-1',
  status: 'confirmed',
  start_at: '2026-03-02T09:00',
  end_at: '2026-03-04T09:00',
  discount: '5.00',
  delivery_fee: '0.00',
  cleaning_fee: '1.50',
  coupon: 'SPRING',
  delivery: '',
  notes: 'Back door',
};

const line = (key: number, product_id: string, quantity = 1, asset_id = ''): LineDraft => ({
  ...emptyLine(key),
  product_id,
  asset_id,
  quantity,
});

beforeEach(() => setBusinessClock({ timezone: 'Asia/Colombo' }));
afterEach(() => setBusinessClock({}));

describe('the priced request', () => {
  it('is the create payload of the lines that have a product', () => {
    const lines = [line(1, 'drill', 2), line(2, ''), line(3, 'level', 1, 'll-1')];
    expect(quoteRequest(VALUES, lines)).toEqual({
      customer_id: 'c-1',
      status: 'confirmed',
      start_at: Date.parse('2026-03-02T09:00:00+05:30') / 1000,
      end_at: Date.parse('2026-03-04T09:00:00+05:30') / 1000,
      discount: 500,
      delivery_fee: 0,
      cleaning_fee: 150,
      coupon: 'SPRING',
      delivery: '',
      notes: 'Back door',
      items: [
        { product_id: 'drill', asset_id: null, quantity: 2, interval: 'daily' },
        { product_id: 'level', asset_id: 'll-1', quantity: 1, interval: 'daily' },
      ],
    });
  });

  it.each([
    ['no customer', { customer_id: '' }, [line(1, 'drill')]],
    ['no return date', { end_at: '' }, [line(1, 'drill')]],
    ['a date that is not a time', { start_at: '2026-03-02T9' }, [line(1, 'drill')]],
    ['no line with a product', {}, [line(1, '')]],
  ])('waits with %s', (_, change, lines) => {
    expect(quoteRequest({ ...VALUES, ...change }, lines)).toBeNull();
  });

  it('throws the message of an amount it cannot read', () => {
    expect(() => quoteRequest({ ...VALUES, discount: '1.234' }, [line(1, 'drill')])).toThrow(
      'Enter a positive amount with at most two decimal places.',
    );
  });

  it('asks for the free units of each product once, with both dates and no customer needed', () => {
    const lines = [line(1, 'drill'), line(2, 'level'), line(3, 'drill'), line(4, '')];
    expect(stockQuery({ ...VALUES, customer_id: '' }, lines)).toEqual({
      product_ids: ['drill', 'level'],
      start_at: Date.parse('2026-03-02T09:00:00+05:30') / 1000,
      end_at: Date.parse('2026-03-04T09:00:00+05:30') / 1000,
    });
    expect(stockQuery({ ...VALUES, start_at: '' }, lines)).toBeNull();
    expect(stockQuery(VALUES, [line(1, '')])).toBeNull();
  });
});

const quoted = (fits: boolean[]): BookingQuote => ({
  deposit: 0,
  discount: 0,
  lines: fits.map((fit) => ({ fits: fit }) as QuoteLine),
  lines_subtotal: 0,
  rule_discount: 0,
  subtotal: 0,
  tax: 0,
  total: 0,
});

describe('line stock', () => {
  const lines = [
    line(1, 'drill', 2),
    line(2, ''),
    line(3, 'level', 1, 'll-1'),
    line(4, 'drill', 3),
  ];

  it('counts each product’s units up to and including the line', () => {
    expect(lineStocks(lines, { drill: 4, level: 2 }, null)).toEqual([
      { available: 4, requested: 2, quantity: 2, fits: true },
      null,
      { available: 2, requested: 1, quantity: 1, fits: true },
      { available: 4, requested: 5, quantity: 3, fits: false },
    ]);
  });

  it('takes the asset verdict of the quote line of the same product line', () => {
    const stocks = lineStocks(lines, { drill: 9, level: 2 }, quoted([true, false, true]));
    expect(stocks.map((stock) => stock?.fits)).toEqual([true, undefined, false, true]);
  });

  it('reads free units from a quote when the form is priced without a stock query', () => {
    const quote = quoted([true, true, false]);
    quote.lines = [
      { ...quote.lines[0], product_id: 'drill', available: 4 },
      { ...quote.lines[1], product_id: 'level', available: 1 },
      { ...quote.lines[2], product_id: 'drill', available: 4 },
    ];
    expect(quotedAvailability(null)).toBeNull();
    expect(lineStocks(lines, quotedAvailability(quote), quote)).toEqual([
      { available: 4, requested: 2, quantity: 2, fits: true },
      null,
      { available: 1, requested: 1, quantity: 1, fits: true },
      { available: 4, requested: 5, quantity: 3, fits: false },
    ]);
  });

  it('shows nothing for a product whose free units have not arrived', () => {
    expect(lineStocks(lines, { drill: 9 }, null)[2]).toBeNull();
    expect(lineStocks(lines, null, null)).toEqual([null, null, null, null]);
  });

  it.each([
    [
      { available: 5, requested: 2, quantity: 2, fits: true },
      { free: 5, wanted: null },
    ],
    [
      { available: 2, requested: 5, quantity: 3, fits: false },
      { free: 2, wanted: 5 },
    ],
    [
      { available: 0, requested: 1, quantity: 1, fits: false },
      { free: 0, wanted: 1 },
    ],
    // The product has units, but not this line's asset.
    [
      { available: 3, requested: 1, quantity: 1, fits: false },
      { free: 0, wanted: 1 },
    ],
  ] as Array<[LineStock, ReturnType<typeof stockFigures>]>)('reads %o as %o', (stock, figures) => {
    expect(stockFigures(stock)).toEqual(figures);
  });
});
