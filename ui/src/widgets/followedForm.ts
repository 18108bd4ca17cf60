// The rules of a form over a record that is read again while the form is open (settings, a
// product): it follows the record until the person edits it, then keeps their edits, and a write
// made at another desk marks the edits as made against an older record.

import type { FormValues } from './formModel';

export interface FollowedState {
  /** The record's values as last read. */
  read: FormValues;
  /** What the form started from, or last saved: `values` differing from it are edits. */
  base: FormValues;
  values: FormValues;
  /** The record changed at another desk while the form held edits. */
  changedElsewhere: boolean;
}

export type FollowedEvent =
  | { type: 'read'; record: FormValues }
  | { type: 'edit'; values: FormValues | ((current: FormValues) => FormValues) }
  | { type: 'changed_elsewhere' }
  | { type: 'reload' }
  | { type: 'saved'; values: FormValues };

export const sameValues = (a: FormValues, b: FormValues) => {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
};

export const isEdited = (state: FollowedState) => !sameValues(state.values, state.base);

export const startFollowing = (record: FormValues): FollowedState => ({
  read: record,
  base: record,
  values: record,
  changedElsewhere: false,
});

export function followRecord(state: FollowedState, event: FollowedEvent): FollowedState {
  switch (event.type) {
    case 'read':
      // The same values read again change nothing, so a caller may send every render's copy.
      if (sameValues(event.record, state.read)) return state;
      return isEdited(state)
        ? { ...state, read: event.record }
        : { ...state, read: event.record, base: event.record, values: event.record };
    case 'edit':
      return {
        ...state,
        values: typeof event.values === 'function' ? event.values(state.values) : event.values,
      };
    case 'changed_elsewhere':
      return isEdited(state) && !state.changedElsewhere
        ? { ...state, changedElsewhere: true }
        : state;
    case 'reload':
      return startFollowing(state.read);
    case 'saved':
      // What was saved is the record now; anything typed since stays an edit.
      return { ...state, base: event.values, changedElsewhere: false };
  }
}
