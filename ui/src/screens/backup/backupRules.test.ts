import { describe, expect, it } from 'vitest';
import { createRefusal, proposeBackupName, restoreRefusal } from './backupRules';

describe('proposeBackupName', () => {
  it('replaces every colon of the UTC time', () => {
    expect(proposeBackupName(new Date('2026-12-14T09:05:07.123Z'))).toBe(
      'korvel-2026-12-14T09-05-07.123Z.korvel',
    );
  });

  it('uses UTC whatever the zone of the computer', () => {
    expect(proposeBackupName(new Date(Date.UTC(2027, 0, 1, 23, 59, 59)))).toBe(
      'korvel-2027-01-01T23-59-59.000Z.korvel',
    );
  });
});

describe('confirmations', () => {
  it.each([
    ['RESTORE', null],
    ['restore', 'Type RESTORE to confirm replacement.'],
    ['RESTORE ', 'Type RESTORE to confirm replacement.'],
    ['', 'Type RESTORE to confirm replacement.'],
  ])('restore typed as %j', (typed, refusal) => {
    expect(restoreRefusal(typed)).toBe(refusal);
  });

  it.each([
    ['long passphrase 1', 'long passphrase 1', null],
    ['long passphrase 1', 'long passphrase 1 ', 'Passphrases do not match'],
  ])('passphrases %j and %j', (first, second, refusal) => {
    expect(createRefusal(first, second)).toBe(refusal);
  });
});
