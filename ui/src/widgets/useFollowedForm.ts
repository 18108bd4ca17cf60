import { useMemo, useReducer, type Dispatch, type SetStateAction } from 'react';
import { useRemoteChanges } from '../lib/remoteChanges';
import { followRecord, sameValues, startFollowing } from './followedForm';
import type { FormValues } from './formModel';

export interface FollowedForm {
  values: FormValues;
  setValues: Dispatch<SetStateAction<FormValues>>;
  /** The record changed at another desk while the form held edits. */
  changedElsewhere: boolean;
  /** Drops the edits and starts again from the record as last read. */
  reload: () => void;
  /** These values were saved: they are the record now. */
  saved: (values: FormValues) => void;
}

/**
 * A form's values over a record read again as it changes; `record` is its values as last read.
 * See followedForm.ts for the rules.
 */
export function useFollowedForm(record: FormValues): FollowedForm {
  const [state, dispatch] = useReducer(followRecord, record, startFollowing);
  // A newly read record is taken during render, not in an effect: no frame shows the old one.
  if (!sameValues(record, state.read)) dispatch({ type: 'read', record });
  useRemoteChanges(() => dispatch({ type: 'changed_elsewhere' }));
  const actions = useMemo(
    () => ({
      setValues: (values: SetStateAction<FormValues>) => dispatch({ type: 'edit', values }),
      reload: () => dispatch({ type: 'reload' }),
      saved: (values: FormValues) => dispatch({ type: 'saved', values }),
    }),
    [],
  );
  return { values: state.values, changedElsewhere: state.changedElsewhere, ...actions };
}
