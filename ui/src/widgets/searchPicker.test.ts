import { describe, expect, it } from 'vitest';
import {
  PICKER_MAX,
  pickerKey,
  pickerStatus,
  widerLimit,
  type PickerKeyAction,
  type PickerPosition,
} from './searchPicker';

const at = (change: Partial<PickerPosition>): PickerPosition => ({
  open: true,
  highlight: 0,
  shown: 3,
  total: 3,
  ...change,
});

describe('keys in a picker', () => {
  it.each<[string, PickerPosition, PickerKeyAction | null]>([
    ['ArrowDown', at({ open: false }), { type: 'open' }],
    ['ArrowUp', at({ open: false }), { type: 'open' }],
    ['ArrowDown', at({ highlight: 0 }), { type: 'move', to: 1 }],
    ['ArrowDown', at({ highlight: -1 }), { type: 'move', to: 0 }],
    ['ArrowUp', at({ highlight: 2 }), { type: 'move', to: 1 }],
    ['ArrowUp', at({ highlight: 0 }), null],
    // At the last match: more when the backend counted more, else nowhere to go.
    ['ArrowDown', at({ highlight: 2 }), null],
    ['ArrowDown', at({ highlight: 2, total: 5000 }), { type: 'more' }],
    ['ArrowDown', at({ highlight: PICKER_MAX - 1, shown: PICKER_MAX, total: 5000 }), null],
    ['ArrowDown', at({ highlight: -1, shown: 0, total: 0 }), null],
    ['Enter', at({ highlight: 1 }), { type: 'pick', index: 1 }],
    ['Enter', at({ highlight: -1 }), null],
    ['Enter', at({ highlight: 0, shown: 0, total: 0 }), null],
    ['Enter', at({ open: false }), null],
    ['Escape', at({}), { type: 'close' }],
    // Closed, Escape is the dialog's: it must reach it.
    ['Escape', at({ open: false }), null],
    ['a', at({}), null],
    ['Home', at({}), null],
  ])('%s with %o does %o', (key, position, action) => {
    expect(pickerKey(key, position)).toEqual(action);
  });
});

describe('the page a picker asks for', () => {
  it('grows by a page up to the largest page the backend serves', () => {
    expect(widerLimit(20)).toBe(40);
    expect(widerLimit(PICKER_MAX - 5)).toBe(PICKER_MAX);
    expect(widerLimit(PICKER_MAX)).toBe(PICKER_MAX);
  });
});

describe('the line under the matches', () => {
  it.each([
    [{ searching: true, error: '', shown: 0, total: 0 }, 'Searching…'],
    [{ searching: false, error: '', shown: 0, total: 0 }, 'No matches'],
    [{ searching: false, error: 'Permission denied', shown: 4, total: 4 }, 'Permission denied'],
    [{ searching: true, error: '', shown: 3, total: 3 }, ''],
    [{ searching: false, error: '', shown: 20, total: 5000 }, '20 of 5000 shown'],
    [
      { searching: false, error: '', shown: PICKER_MAX, total: 5000 },
      `${PICKER_MAX} of 5000 shown · keep typing to narrow`,
    ],
  ])('%o reads %j', (list, text) => {
    expect(pickerStatus(list)).toBe(text);
  });
});
