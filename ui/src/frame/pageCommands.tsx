// Commands a page offers to the workspace's shortcuts (Alt+N, Alt+I, Alt+E). The page that is on
// screen registers them while mounted; a shortcut with no registered command does nothing.

import { createContext, useContext, useEffect, useRef, type ReactNode } from 'react';

export type PageCommand = 'new' | 'import' | 'export';

type Registry = Map<PageCommand, () => void>;

const PageCommandsContext = createContext<Registry | null>(null);

export function PageCommandsProvider({
  registry,
  children,
}: {
  registry: Registry;
  children: ReactNode;
}) {
  return <PageCommandsContext.Provider value={registry}>{children}</PageCommandsContext.Provider>;
}

/** Offers `run` for the command while the calling screen is mounted. */
export function usePageCommand(command: PageCommand, run: () => void) {
  const registry = useContext(PageCommandsContext);
  const latest = useRef(run);
  useEffect(() => {
    latest.current = run;
  });
  useEffect(() => {
    if (!registry) return;
    const call = () => latest.current();
    registry.set(command, call);
    return () => {
      if (registry.get(command) === call) registry.delete(command);
    };
  }, [registry, command]);
}
