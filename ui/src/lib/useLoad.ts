import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../gateway/gateway';

export interface Loaded<T> {
  /** The last value that arrived; kept while a reload runs and after a reload fails. */
  value: T | undefined;
  /** The last load's failure, "" once a load succeeds. */
  error: string;
  loading: boolean;
  /** Loads again, keeping what is shown until the answer arrives; settles once it has. */
  reload: () => Promise<void>;
}

/**
 * Runs `load` on mount, whenever it changes (keep it stable with useCallback), whenever `trigger`
 * changes (a refresh counter, say) and when `reload` is called. An answer that arrives after the
 * caller moved on or unmounted is dropped.
 */
export function useLoad<T>(load: () => Promise<T>, trigger?: unknown): Loaded<T> {
  const [state, setState] = useState<{ value: T | undefined; error: string; loading: boolean }>({
    value: undefined,
    error: '',
    loading: true,
  });
  const [attempt, setAttempt] = useState(0);
  const waiting = useRef<Array<() => void>>([]);

  useEffect(() => {
    let live = true;
    setState((current) => (current.loading ? current : { ...current, loading: true }));
    load()
      .then(
        (value) => live && setState({ value, error: '', loading: false }),
        (failure) =>
          live &&
          setState((current) => ({ ...current, error: errorText(failure), loading: false })),
      )
      .finally(() => {
        if (!live) return;
        const settled = waiting.current;
        waiting.current = [];
        settled.forEach((resolve) => resolve());
      });
    return () => {
      live = false;
    };
  }, [load, attempt, trigger]);

  const reload = useCallback(
    () =>
      new Promise<void>((resolve) => {
        waiting.current.push(resolve);
        setAttempt((n) => n + 1);
      }),
    [],
  );
  return { ...state, reload };
}
