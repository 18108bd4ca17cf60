import { useEffect, useState } from 'react';
import { THEME_EVENT, storedTheme, type Theme } from './theme';

/** The current appearance; re-renders when any control changes it. */
export function useTheme(): Theme {
  const [theme, setTheme] = useState<Theme>(storedTheme);
  useEffect(() => {
    const onChange = (event: Event) => setTheme((event as CustomEvent<Theme>).detail);
    window.addEventListener(THEME_EVENT, onChange);
    return () => window.removeEventListener(THEME_EVENT, onChange);
  }, []);
  return theme;
}
