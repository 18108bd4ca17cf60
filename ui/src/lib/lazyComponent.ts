import { lazy, type ComponentType } from 'react';

/**
 * A component fetched from its own chunk the first time it renders, so the window starts on a
 * small script. `load` imports the module and picks the component (our modules export by name).
 * Render it inside a Suspense boundary, which shows while the chunk arrives.
 */
export function lazyComponent<P extends object>(load: () => Promise<ComponentType<P>>) {
  return lazy(async () => ({ default: await load() }));
}
