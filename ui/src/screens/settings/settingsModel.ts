// How the settings tabs turn their forms into the one settings document the backend replaces
// whole, and what they keep on this computer.

import type { BusinessSettings } from '../../gateway/actions';
import type { Field, FormValues } from '../../widgets/RecordForm';

/** A form text as a JSON number; an empty field counts as 0, anything else goes as typed. */
export const numberValue = (text: unknown): number => {
  if (typeof text === 'number') return text;
  const trimmed = typeof text === 'string' ? text.trim() : '';
  return trimmed === '' ? 0 : Number(trimmed);
};

const ALWAYS_NUMBERS = ['tax_bps', 'late_daily', 'grace_minutes'] as const;

/**
 * The whole document to save: the last loaded settings with the tab's edits laid over them, and
 * the three required money-rule keys as numbers (missing ones as 0).
 */
export function mergeSettings(
  current: BusinessSettings,
  edits: BusinessSettings,
): BusinessSettings {
  const merged: BusinessSettings = { ...current, ...edits };
  for (const key of ALWAYS_NUMBERS) merged[key] = numberValue(merged[key]);
  return merged;
}

/** Form values from the settings; a field's default applies only where the settings hold nothing. */
export function formValuesFrom(settings: BusinessSettings, fields: readonly Field[]): FormValues {
  const values: FormValues = {};
  for (const field of fields) {
    const held = settings[field.name];
    values[field.name] =
      held === undefined || held === null || held === ''
        ? (field.defaultValue ?? '')
        : String(held);
  }
  return values;
}

/** The edits of a form: the named fields as numbers, the others as text. */
export function formEdits(
  values: FormValues,
  numeric: readonly string[],
): Record<string, string | number> {
  const edits: Record<string, string | number> = {};
  for (const [name, value] of Object.entries(values)) {
    edits[name] = numeric.includes(name) ? numberValue(value) : value;
  }
  return edits;
}

export const PRICING_TEXT_KEYS = [
  'season_start',
  'season_end',
  'coupon_code',
  'special_customer_id',
];

// Settings kept on this computer only live beside the routines that apply them.
export {
  AUTO_LOCK_KEY,
  PROCESSES_KEY,
  TEXT_SIZE_KEY,
  readProcesses,
  readStored,
  writeStored,
} from '../../lib/preferences';

export const LOGO_LIMIT_BYTES = 500_000;
const LOGO_TYPES = ['image/png', 'image/jpeg'];

/** Whether a chosen logo file may be read at all; checked before reading it. */
export const logoAcceptable = (file: { size: number; type: string }) =>
  file.size <= LOGO_LIMIT_BYTES && LOGO_TYPES.includes(file.type);
