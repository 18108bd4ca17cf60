import { describe, expect, it } from 'vitest';
import { followRecord, startFollowing, type FollowedEvent } from './followedForm';

describe('a form over a record read again', () => {
  // One session at the form, step by step: what the form shows and whether it warns after each.
  const steps: Array<{ event: FollowedEvent; shows: string; warns: boolean }> = [
    // Untouched, it follows the record; a write elsewhere has nothing to warn about.
    { event: { type: 'changed_elsewhere' }, shows: 'Acme', warns: false },
    { event: { type: 'read', record: { name: 'Acme Ltd' } }, shows: 'Acme Ltd', warns: false },
    // Edited, it keeps the edits through a re-read and warns of a write elsewhere.
    { event: { type: 'edit', values: { name: 'Acme Hire' } }, shows: 'Acme Hire', warns: false },
    { event: { type: 'read', record: { name: 'Acme Ltd' } }, shows: 'Acme Hire', warns: false },
    { event: { type: 'changed_elsewhere' }, shows: 'Acme Hire', warns: true },
    { event: { type: 'read', record: { name: 'Acme Group' } }, shows: 'Acme Hire', warns: true },
    // Reload drops the edits for the record as last read.
    { event: { type: 'reload' }, shows: 'Acme Group', warns: false },
    // Saved edits are the record: the re-read that follows the save is taken as it comes.
    {
      event: { type: 'edit', values: (current) => ({ ...current, name: 'Acme' }) },
      shows: 'Acme',
      warns: false,
    },
    { event: { type: 'changed_elsewhere' }, shows: 'Acme', warns: true },
    { event: { type: 'saved', values: { name: 'Acme' } }, shows: 'Acme', warns: false },
    { event: { type: 'read', record: { name: 'ACME' } }, shows: 'ACME', warns: false },
  ];

  it('follows the record until edited, then keeps the edits and warns', () => {
    let state = startFollowing({ name: 'Acme' });
    for (const [index, { event, shows, warns }] of steps.entries()) {
      state = followRecord(state, event);
      expect({ step: index, shows: state.values.name, warns: state.changedElsewhere }).toEqual({
        step: index,
        shows,
        warns,
      });
    }
  });

  it('answers the same state for the same values read again, so a render can send each copy', () => {
    const state = startFollowing({ name: 'Acme', phone: '1' });
    expect(followRecord(state, { type: 'read', record: { phone: '1', name: 'Acme' } })).toBe(state);
  });
});
