import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { RevisionQuote } from '../../gateway/actions';
import { setBusinessClock } from '../../lib/datetime';
import {
  canRevise,
  revision,
  revisionQuoteRequest,
  revisionStart,
  update,
  updateStart,
  type ReservationStart,
} from './reservationForm';
import { emptyLine } from './bookingRules';

// Asia/Colombo is five and a half hours ahead of UTC all year.
const at = (local: string) => Date.parse(`${local}:00+05:30`) / 1000;

const REQUEST: RevisionQuote['request'] = {
  customer_id: 'c-1',
  start_at: at('2026-03-02T09:00'),
  end_at: at('2026-03-04T09:00'),
  discount: 1250,
  delivery_fee: 0,
  cleaning_fee: 5,
  coupon: 'SPRING',
  delivery: 'Back door',
  notes: '',
  items: [
    { product_id: 'drill', asset_id: null, quantity: 2, interval: 'daily' },
    { product_id: 'level', asset_id: 'll-1', quantity: 1, interval: 'weekly' },
  ],
};

beforeEach(() => setBusinessClock({ timezone: 'Asia/Colombo', date_format: 'DD/MM/YYYY' }));
afterEach(() => setBusinessClock({}));

describe('editing a booking not yet handed over', () => {
  let start: ReservationStart;
  beforeEach(() => {
    start = revisionStart(REQUEST);
  });

  it('starts from the booking’s inputs, in the business zone and as amounts', () => {
    expect(start).toEqual({
      values: {
        customer_id: 'c-1',
        start_at: '2026-03-02T09:00',
        end_at: '2026-03-04T09:00',
        discount: '12.50',
        delivery_fee: '0.00',
        cleaning_fee: '0.05',
        coupon: 'SPRING',
        delivery: 'Back door',
        notes: '',
      },
      lines: [
        { key: 1, product_id: 'drill', asset_id: '', quantity: 2, interval: 'daily' },
        { key: 2, product_id: 'level', asset_id: 'll-1', quantity: 1, interval: 'weekly' },
      ],
    });
  });

  it('sends only what changed', () => {
    expect(revision('b-1', start, start.values, start.lines)).toEqual({ id: 'b-1' });
    const lines = [{ ...start.lines[0], quantity: 3 }, start.lines[1]];
    const values = { ...start.values, end_at: '2026-03-05T09:00', discount: '0.00' };
    expect(revision('b-1', start, values, lines)).toEqual({
      id: 'b-1',
      end_at: at('2026-03-05T09:00'),
      discount: 0,
      items: [
        { product_id: 'drill', asset_id: null, quantity: 3, interval: 'daily' },
        { product_id: 'level', asset_id: 'll-1', quantity: 1, interval: 'weekly' },
      ],
    });
  });

  it('does not move a time the form cannot show to the second', () => {
    const odd = revisionStart({ ...REQUEST, start_at: REQUEST.start_at + 30 });
    expect(odd.values.start_at).toBe('2026-03-02T09:00');
    expect(revision('b-1', odd, odd.values, odd.lines)).toEqual({ id: 'b-1' });
  });

  it('prices the lines that have a product, and waits for a line and valid dates', () => {
    const lines = [...start.lines, emptyLine(3)];
    expect(revisionQuoteRequest('b-1', start, start.values, lines)).toEqual({ id: 'b-1' });
    expect(revisionQuoteRequest('b-1', start, start.values, [emptyLine(3)])).toBeNull();
    expect(
      revisionQuoteRequest('b-1', start, { ...start.values, end_at: '2026-03' }, lines),
    ).toBeNull();
  });

  it('throws the message of an amount it cannot read', () => {
    expect(() =>
      revision('b-1', start, { ...start.values, cleaning_fee: '-1' }, start.lines),
    ).toThrow('Enter a positive amount with at most two decimal places.');
  });
});

describe('editing a booking already out', () => {
  const booking = {
    id: 'b-2',
    customer_id: 'c-1',
    start_at: at('2026-03-02T09:00'),
    end_at: at('2026-03-04T09:00'),
    notes: 'Call first',
    delivery: '',
    total: 5000,
  };
  it('sends the customer, dates and texts that changed, never the lines', () => {
    const start = updateStart(booking);
    expect(start).toEqual({
      values: {
        customer_id: 'c-1',
        start_at: '2026-03-02T09:00',
        end_at: '2026-03-04T09:00',
        notes: 'Call first',
        delivery: '',
      },
      lines: [],
    });
    expect(update('b-2', start, start.values)).toEqual({ id: 'b-2' });
    const values = { ...start.values, customer_id: 'c-9', end_at: '2026-03-06T18:30', notes: '' };
    expect(update('b-2', start, values)).toEqual({
      id: 'b-2',
      customer_id: 'c-9',
      end_at: at('2026-03-06T18:30'),
      notes: '',
    });
  });
});

describe('which bookings are priced again when edited', () => {
  it.each([
    ['draft', true],
    ['quotation', true],
    ['pending', true],
    ['confirmed', true],
    ['ready', true],
    ['checked_out', false],
    ['partial', false],
    ['completed', false],
    ['cancelled', false],
  ])('%s: %s', (status, revised) => {
    expect(canRevise(status)).toBe(revised);
  });
});
