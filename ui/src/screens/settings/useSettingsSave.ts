import { useCallback, useEffect, useRef } from 'react';
import type { BusinessSettings } from '../../gateway/actions';
import { gateway } from '../../gateway/gateway';
import { mergeSettings } from './settingsModel';

/**
 * Saves the whole settings document with a tab's edits merged in, then has the frame re-read it.
 * Two saves before the frame has re-read build on each other rather than on the stale copy.
 */
export function useSettingsSave(settings: BusinessSettings, refreshAll: () => void) {
  const latest = useRef(settings);
  useEffect(() => {
    latest.current = settings;
  }, [settings]);
  return useCallback(
    async (edits: BusinessSettings) => {
      latest.current = await gateway.execute('settings.save', mergeSettings(latest.current, edits));
      refreshAll();
    },
    [refreshAll],
  );
}

export type SaveSettings = ReturnType<typeof useSettingsSave>;
