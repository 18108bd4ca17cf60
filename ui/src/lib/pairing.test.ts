import { describe, expect, it } from 'vitest';
import {
  fingerprintGroups,
  formatPairingCode,
  readHostAddress,
  readPairingCode,
  validForText,
} from './pairing';

describe('pairing code', () => {
  it.each([
    ['12345678', '1234 5678'],
    ['00001234', '0000 1234'],
    ['1234567', '1234567'],
    ['', ''],
  ])('shows %j as %j', (code, shown) => {
    expect(formatPairingCode(code)).toBe(shown);
  });

  it.each([
    ['12345678', '12345678'],
    ['1234 5678', '12345678'],
    [' 1234-5678 ', '12345678'],
    ['00000000', '00000000'],
    ['1234567', null],
    ['123456789', null],
    ['1234 567a', null],
    ['１２３４５６７８', null], // full-width digits are not the code's digits
    ['', null],
  ])('reads %j as %j', (typed, code) => {
    expect(readPairingCode(typed)).toBe(code);
  });

  it.each([
    [1000, 1000 + 581, '9:41'],
    [1000, 1000 + 60, '1:00'],
    [1000, 1000 + 59.9, '0:59'],
    [1000, 1000 + 3600, '60:00'],
    [1000, 1000, null],
    [1000, 900, null],
  ])('at %d, a code expiring at %d is valid for %j', (now, expiresAt, shown) => {
    expect(validForText(expiresAt, now)).toBe(shown);
  });
});

describe('fingerprintGroups', () => {
  it('groups 32 pairs into eight groups of four, in capitals', () => {
    const pairs = Array.from({ length: 32 }, (_, index) => index.toString(16).padStart(2, '0'));
    const groups = fingerprintGroups(pairs.join(':'));
    expect(groups).toHaveLength(8);
    expect(groups[0]).toBe('00:01:02:03');
    expect(groups[7]).toBe('1C:1D:1E:1F');
  });

  it.each([
    ['ab:cd:ef:01:23', ['AB:CD:EF:01', '23']],
    ['', []],
  ])('groups %j as %j', (fingerprint, groups) => {
    expect(fingerprintGroups(fingerprint)).toEqual(groups);
  });
});

describe('readHostAddress', () => {
  it.each([
    ['192.168.1.20:47800', '192.168.1.20:47800'],
    ['  back-office.local:47800 ', 'back-office.local:47800'],
    ['[fe80::1]:47800', '[fe80::1]:47800'],
    ['host:1', 'host:1'],
    ['host:65535', 'host:65535'],
  ])('takes %j as %j', (typed, address) => {
    expect(readHostAddress(typed)).toBe(address);
  });

  it.each([
    '192.168.1.20',
    ':47800',
    'host:',
    'host:0',
    'host:65536',
    'host:47800x',
    'back office:47800',
    'fe80::1:47800',
    'https://host:47800',
    '',
  ])('refuses %j', (typed) => {
    expect(readHostAddress(typed)).toBeNull();
  });
});
