import { afterEach, describe, expect, it } from 'vitest';
import type { Row } from '../../gateway/actions';
import { setBusinessClock } from '../../lib/datetime';
import { cellText, readableRows, reportColumns, reportSubtitle } from './reportLayout';

afterEach(() => setBusinessClock({}));

// 15 December 2026, 09:30 in Colombo (UTC+05:30).
const DEC_15_0930_COLOMBO = Date.parse('2026-12-15T04:00:00Z') / 1000;

const names = (kind: Parameters<typeof reportColumns>[0], rows: Row[]) =>
  reportColumns(kind, rows).map((column) => column.name);

describe('report columns', () => {
  it('shows the single column "result" for an empty report', () => {
    expect(names('payments', [])).toEqual(['result']);
  });

  it.each<[Parameters<typeof reportColumns>[0], Row, string[]]>([
    [
      'rentals',
      // the backend's member order
      {
        reference: 'RNT-1',
        customer: 'Ana',
        status: 'confirmed',
        start_at: 1,
        end_at: 2,
        subtotal: 1,
        discount: 0,
        tax: 0,
        total: 1,
        charges: 0,
      },
      [
        'Booking',
        'Customer',
        'Status',
        'Starts',
        'Ends',
        'Subtotal',
        'Discount',
        'Tax',
        'Total',
        'Additional charges',
      ],
    ],
    [
      'payments',
      {
        id: 'l1',
        booking: 'RNT-1',
        kind: 'payment',
        amount: 5,
        method: 'cash',
        reference: '',
        created_at: 1,
        reverses: null,
      },
      ['Recorded', 'Booking', 'Entry', 'Amount', 'Method', 'Reference', 'Reverses'],
    ],
    [
      'availability',
      { id: 'p1', sku: 'A', name: 'Drill', brand: 'X', quantity: 2, rented: 0, available: 2 },
      ['SKU', 'Product', 'Stock', 'On rental', 'Free all period'],
    ],
    [
      'revenue',
      { day: '2026-12-15', revenue: 5, product_id: 'p1', new_member: 1 },
      ['Day', 'Revenue', 'new member'],
    ],
  ])('%s reads in its own order, without record ids', (kind, row, expected) => {
    expect(names(kind, [row])).toEqual(expected);
  });
});

describe('report cells', () => {
  const payment: Row = {
    id: 'l1',
    booking: 'RNT-0001',
    kind: 'deposit_deduction',
    amount: 6000000,
    method: 'bank',
    reference: '',
    created_at: DEC_15_0930_COLOMBO,
    reverses: null,
  };
  const reversal: Row = { ...payment, id: 'l2', kind: 'reversal', reverses: 'l1' };
  const orphan: Row = { ...payment, id: 'l3', kind: 'reversal', reverses: 'l0' };
  const rows = [payment, reversal, orphan];

  it.each([
    [
      'DD/MM/YYYY',
      'en',
      0,
      [
        '15/12/2026 09:30',
        'RNT-0001',
        'Deposit deduction',
        'LKR\u00a060,000.00',
        'Bank transfer',
        '—',
        '—',
      ],
    ],
    [
      'MM/DD/YYYY',
      'de',
      0,
      [
        '12/15/2026 09:30',
        'RNT-0001',
        'Kautionseinbehalt',
        'LKR\u00a060,000.00',
        'Banküberweisung',
        '—',
        '—',
      ],
    ],
    [
      'YYYY-MM-DD',
      'en',
      1,
      [
        '2026-12-15 09:30',
        'RNT-0001',
        'Reversal',
        'LKR\u00a060,000.00',
        'Bank transfer',
        '—',
        'Deposit deduction 2026-12-15 09:30',
      ],
    ],
    [
      'YYYY-MM-DD',
      'en',
      2,
      [
        '2026-12-15 09:30',
        'RNT-0001',
        'Reversal',
        'LKR\u00a060,000.00',
        'Bank transfer',
        '—',
        'An earlier entry',
      ],
    ],
  ] as const)('in %s and %s row %i reads %j', (date_format, language, index, cells) => {
    setBusinessClock({ timezone: 'Asia/Colombo', date_format });
    const columns = reportColumns('payments', rows);
    const context = { currency: 'LKR', language, rows };
    expect(columns.map((column) => cellText(rows[index], column, context))).toEqual(cells);
  });

  it('shows revenue days in the chosen format and keeps the sign of a refund day', () => {
    setBusinessClock({ timezone: 'UTC', date_format: 'DD/MM/YYYY' });
    const days: Row[] = [{ day: '2026-12-15', revenue: -2500 }];
    const printed = readableRows(days, reportColumns('revenue', days), {
      currency: 'USD',
      language: 'en',
      rows: days,
    });
    expect(printed).toEqual([{ Day: '15/12/2026', Revenue: '-$25.00' }]);
  });

  it('names the report and both dates as the shop writes them', () => {
    setBusinessClock({ timezone: 'UTC', date_format: 'DD/MM/YYYY' });
    expect(reportSubtitle('revenue', { from: '2026-11-01', through: '2026-11-30' })).toBe(
      'Revenue by day · 01/11/2026 to 30/11/2026',
    );
  });
});
