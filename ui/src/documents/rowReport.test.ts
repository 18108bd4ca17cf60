import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fieldOrder, localDateTime, row_report } from './rowReport';

const backend = vi.hoisted(() => ({ execute: vi.fn() }));
vi.mock('../gateway/gateway', () => ({ gateway: backend }));

describe('row_report', () => {
  beforeEach(() => {
    backend.execute.mockReset();
  });

  it('sends the rows with their field order, missing values as null, and the local time', async () => {
    backend.execute.mockResolvedValue({ base64: 'JVBERi0=', pages: 1 });
    vi.useFakeTimers({ now: new Date(2025, 2, 4, 5, 6, 7) });
    try {
      const pdf = await row_report(
        'Customer payment and deposit statement',
        [
          { z: 1, held: undefined },
          { a: 'x', z: 2 },
        ],
        'Hill Tools',
      );
      expect(pdf).toEqual({ base64: 'JVBERi0=', pages: 1 });
    } finally {
      vi.useRealTimers();
    }
    expect(backend.execute).toHaveBeenCalledWith('document.rows', {
      title: 'Hill Tools',
      subtitle: 'Customer payment and deposit statement',
      rows: [
        { z: 1, held: null },
        { a: 'x', z: 2 },
      ],
      columns: ['z', 'held', 'a'],
      generated_at: '2025-03-04 05:06',
    });
  });

  it.each<[string, Date, string]>([
    ['pads months, days, hours and minutes', new Date(2025, 0, 2, 3, 4), '2025-01-02 03:04'],
    ['keeps the last minute of the year', new Date(2025, 11, 31, 23, 59), '2025-12-31 23:59'],
  ])('local time %s', (_case, at, text) => {
    expect(localDateTime(at)).toBe(text);
  });

  it('orders fields as the rows first show them', () => {
    expect(fieldOrder([{ b: 1, a: 2 }, { c: 3, a: 4 }, {}])).toEqual(['b', 'a', 'c']);
  });
});
