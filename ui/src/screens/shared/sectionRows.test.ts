import { beforeEach, describe, expect, it, vi } from 'vitest';
import { findSection } from '../../frame/sections';
import { sectionPageSource } from './sectionRows';

const execute = vi.hoisted(() => vi.fn());
vi.mock('../../gateway/gateway', () => ({
  gateway: { execute },
  errorText: (error: unknown) => String(error),
}));

const BOOKINGS = [
  { id: 'b-1', reference: 'RNT-1', customer: 'Nimal Perera', status: 'checked_out' },
  { id: 'b-2', reference: 'RNT-2', customer: 'Nimal Perera', status: 'pending' },
  { id: 'b-3', reference: 'RNT-3', customer: 'Ayesha Silva', status: 'partial' },
  { id: 'b-4', reference: 'RNT-4', customer: 'nimal perera', status: 'partial' },
];

beforeEach(() => {
  execute.mockReset();
});

describe('a section page source', () => {
  it.each([
    ['Reservations', { kind: 'bookings' }],
    ['Returns', { kind: 'bookings', statuses: ['checked_out', 'partial'] }],
    ['Audit logs', { kind: 'audit' }],
  ] as const)('asks `list` for a page of %s with its kind and statuses', async (key, list) => {
    const answer = { rows: [{ id: 'x' }], total: 31 };
    execute.mockResolvedValue(answer);
    const request = {
      search: 'perera',
      sort: 'reference',
      descending: true,
      offset: 24,
      limit: 12,
    };
    expect(await sectionPageSource(findSection(key)).page(request)).toBe(answer);
    expect(execute).toHaveBeenCalledWith('list', { ...request, ...list });
  });

  it('reads every matching row whole, kept to the statuses, searched and in order', async () => {
    execute.mockResolvedValue(BOOKINGS);
    const source = sectionPageSource(findSection('Returns'));
    const rows = await source.matching({ search: 'NIMAL', sort: 'reference', descending: true });
    expect(execute).toHaveBeenCalledWith('list', { kind: 'bookings' });
    expect(rows.map((row) => row.id)).toEqual(['b-4', 'b-1']);
    expect((await source.matching({})).map((row) => row.id)).toEqual(['b-1', 'b-3', 'b-4']);
  });
});
