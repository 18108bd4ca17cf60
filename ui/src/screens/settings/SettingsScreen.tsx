import { SettingsSummary } from '../sections/SettingsSummary';
import type { ScreenProps } from '../shared/screenProps';

export function SettingsScreen({ settings }: ScreenProps) {
  return <SettingsSummary settings={settings} />;
}
