import type { Section, SectionIntent, SectionKey } from '../../frame/sections';
import type { BusinessSettings, SignedInUser } from '../../gateway/actions';

/** What the workspace hands the screen of the open section. */
export interface ScreenProps {
  section: Section;
  /** The sections the user's role may open, in sidebar order. */
  sections: readonly Section[];
  user: SignedInUser;
  settings: BusinessSettings;
  /** Changes whenever the records should be read again. */
  refresh: number;
  refreshAll: () => void;
  openSection: (key: SectionKey, intent?: SectionIntent) => void;
  /** What the screen was opened for, when another screen sent the user here. */
  intent?: SectionIntent;
}

export const currencyOf = (settings: BusinessSettings) =>
  typeof settings.currency === 'string' && settings.currency !== '' ? settings.currency : 'LKR';
