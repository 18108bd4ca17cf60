// The backup screen's own rules, apart from rendering.

/** "korvel-" + the UTC time in ISO form, ":" made file-name safe, + ".korvel". */
export const proposeBackupName = (now: Date) =>
  `korvel-${now.toISOString().replaceAll(':', '-')}.korvel`;

export const BACKUP_FILTERS = [{ name: 'Korvel encrypted backup', extensions: ['korvel'] }];

/** The refusal of a backup form, or null when it may go ahead. */
export function createRefusal(passphrase: string, repeated: string): string | null {
  return passphrase === repeated ? null : 'Passphrases do not match';
}

/** Replacing the database needs the word typed exactly, capitals included. */
export function restoreRefusal(typed: string): string | null {
  return typed === 'RESTORE' ? null : 'Type RESTORE to confirm replacement.';
}

export const AUTOMATIC_STATUS_MS = 60_000;
