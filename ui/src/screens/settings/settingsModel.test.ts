import { describe, expect, it } from 'vitest';
import {
  formEdits,
  formValuesFrom,
  logoAcceptable,
  mergeSettings,
  numberValue,
} from './settingsModel';

describe('mergeSettings', () => {
  const loaded = {
    business_name: 'Harbour Tools',
    currency: 'LKR',
    tax_bps: 1800,
    late_daily: 500,
    grace_minutes: 30,
    return_policy: 'Clean and on time',
    logo: 'data:image/png;base64,AAAA',
  };

  it('keeps every key the tab did not edit', () => {
    const merged = mergeSettings(loaded, { business_name: 'Harbour Tools & Hire' });
    expect(merged).toEqual({ ...loaded, business_name: 'Harbour Tools & Hire' });
  });

  it.each([
    [{ tax_bps: '1500' }, { tax_bps: 1500, late_daily: 500, grace_minutes: 30 }],
    [
      { tax_bps: '', grace_minutes: ' 45 ' },
      { tax_bps: 0, late_daily: 500, grace_minutes: 45 },
    ],
  ])('turns the money rules into numbers: %o', (edits, numbers) => {
    expect(mergeSettings(loaded, edits)).toMatchObject(numbers);
  });

  it('counts missing money rules as 0', () => {
    expect(mergeSettings({ business_name: 'X' }, {})).toMatchObject({
      tax_bps: 0,
      late_daily: 0,
      grace_minutes: 0,
    });
  });

  it('leaves a fraction or a word for the backend to refuse', () => {
    expect(mergeSettings(loaded, { tax_bps: '5.5' }).tax_bps).toBe(5.5);
    expect(Number.isNaN(mergeSettings(loaded, { tax_bps: 'ten' }).tax_bps)).toBe(true);
  });

  it('does not change the loaded document', () => {
    mergeSettings(loaded, { tax_bps: '1' });
    expect(loaded.tax_bps).toBe(1800);
  });
});

describe('forms over settings', () => {
  const fields = [
    { name: 'custom_hours', label: 'Custom', defaultValue: '24' },
    { name: 'minimum_periods', label: 'Minimum', defaultValue: '1' },
    { name: 'coupon_code', label: 'Coupon' },
  ];

  it('uses a default only where the settings hold nothing', () => {
    expect(formValuesFrom({ custom_hours: 0, minimum_periods: '' }, fields)).toEqual({
      custom_hours: '0',
      minimum_periods: '1',
      coupon_code: '',
    });
  });

  it('sends numeric fields as numbers and the rest as typed', () => {
    expect(
      formEdits({ custom_hours: '12', minimum_periods: '', coupon_code: '007' }, [
        'custom_hours',
        'minimum_periods',
      ]),
    ).toEqual({ custom_hours: 12, minimum_periods: 0, coupon_code: '007' });
  });

  it.each([
    ['', 0],
    ['42', 42],
    [7, 7],
  ])('numberValue(%j)', (text, value) => {
    expect(numberValue(text)).toBe(value);
  });
});

describe('logoAcceptable', () => {
  it.each([
    [500_000, 'image/png', true],
    [500_001, 'image/png', false],
    [1_000, 'image/jpeg', true],
    [1_000, 'image/gif', false],
    [1_000, '', false],
  ])('%i bytes of %j', (size, type, accepted) => {
    expect(logoAcceptable({ size, type })).toBe(accepted);
  });
});
