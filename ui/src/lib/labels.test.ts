import { describe, expect, it } from 'vitest';
import { LANGUAGES } from './i18n';
import {
  VOCABULARIES,
  anyLabel,
  countText,
  label,
  labelOptions,
  valueMeaning,
  type Vocabulary,
} from './labels';
// The backend's own sources, read as text: the lists below must follow them.
import ledgerSource from '../../../src/rentals/ledger.cc?raw';
import schemaSource from '../../../src/storage/schema.cc?raw';

/** Every "column TEXT … CHECK(column IN ('a','b'))" of the schema, as "table.column" → values. */
function checkedVocabularies(schema: string): Map<string, string[]> {
  const found = new Map<string, string[]>();
  // A table ends at its closing parenthesis, with or without options such as WITHOUT ROWID.
  for (const table of schema.matchAll(/CREATE TABLE (\w+)\(([\s\S]*?)\n\)[^;\n]*;/g)) {
    for (const column of table[2].matchAll(/^\s*(\w+) TEXT[^\n]*CHECK\(\1 IN \(([^)]*)\)\)/gm)) {
      const values = [...column[2].matchAll(/'([^']*)'/g)].map((value) => value[1]);
      found.set(`${table[1]}.${column[1]}`, values);
    }
  }
  return found;
}

// Which stored column each labelled vocabulary reads.
const SOURCES: Partial<Record<Vocabulary, string>> = {
  booking_status: 'bookings.status',
  ledger_kind: 'ledger.kind',
  tracking: 'products.tracking',
  asset_status: 'assets.status',
  maintenance_status: 'maintenance_jobs.status',
  role: 'users.role',
  notification_status: 'notification_queue.status',
  notification_channel: 'notification_queue.channel',
  mail_security: 'mail_settings.security',
};

// Checked columns no screen shows yet; a screen that starts showing one labels it first.
const NOT_SHOWN = [
  'parties.kind',
  'asset_events.kind',
  'document_templates.kind',
  'documents.status',
  'inspections.stage',
  'dispatch_jobs.kind',
  'dispatch_jobs.status',
  'purchase_orders.status',
  'notification_attachments.document',
];

describe('vocabularies against the backend', () => {
  const checked = checkedVocabularies(schemaSource);

  it('finds the checked vocabularies of the schema', () => {
    expect(checked.get('bookings.status')).toContain('checked_out');
    expect(checked.size).toBeGreaterThanOrEqual(Object.keys(SOURCES).length + NOT_SHOWN.length);
  });

  it('labels every checked column a screen shows, and only known ones are left out', () => {
    const labelled = Object.values(SOURCES);
    const unclassified = [...checked.keys()].filter(
      (column) => !labelled.includes(column) && !NOT_SHOWN.includes(column),
    );
    expect(unclassified, 'label these columns or list them as not shown').toEqual([]);
  });

  it.each(Object.entries(SOURCES))('%s has exactly the values of %s', (vocabulary, column) => {
    const codes = Object.keys(VOCABULARIES[vocabulary as Vocabulary]);
    expect(codes.sort()).toEqual([...(checked.get(column) ?? ['(column missing)'])].sort());
  });

  it('payment methods are the methods the ledger accepts', () => {
    const rule = /bool is_method[^{]*\{([^}]*)\}/.exec(ledgerSource)?.[1] ?? '';
    const accepted = [...rule.matchAll(/method == "(\w+)"/g)].map((match) => match[1]);
    expect(accepted.length).toBeGreaterThan(0);
    expect(Object.keys(VOCABULARIES.payment_method).sort()).toEqual(accepted.sort());
  });
});

describe('label table', () => {
  it('gives every value a distinct, non-empty text in each offered language', () => {
    for (const [vocabulary, values] of Object.entries(VOCABULARIES)) {
      for (const { code } of LANGUAGES) {
        const texts = Object.keys(values).map((value) =>
          label(vocabulary as Vocabulary, value, code),
        );
        for (const [index, text] of texts.entries()) {
          const value = Object.keys(values)[index];
          expect(text.trim(), `${vocabulary}.${value} in ${code}`).not.toBe('');
          expect(text, `${vocabulary}.${value} in ${code} is still the code`).not.toBe(value);
        }
        expect(new Set(texts).size, `${vocabulary} in ${code} repeats a label`).toBe(texts.length);
      }
    }
  });

  it.each([
    ['booking_status', 'checked_out', 'en', 'Checked out'],
    ['booking_status', 'checked_out', 'en-GB', 'Checked out'],
    ['booking_status', 'checked_out', 'de-AT', 'Ausgegeben'],
    ['ledger_kind', 'deposit_deduction', 'en', 'Deposit deduction'],
    ['ledger_kind', 'deposit_deduction', 'fr', 'Retenue sur caution'],
    ['payment_method', 'bank', 'ja', '銀行振込'],
    ['asset_status', 'maintenance', 'en', 'In maintenance'],
    ['maintenance_status', 'completed', 'es', 'Completado'],
    ['booking_status', 'completed', 'es', 'Completada'],
    ['booking_status', 'some_new_state', 'si', 'some new state'],
    ['tracking', 'quantity', 'pt-BR', 'By quantity'],
    ['notification_status', 'cancelled', 'es', 'Cancelado'],
    ['mail_kind', 'return_tomorrow', 'en-GB', 'Return due tomorrow'],
  ] as const)('%s %s in %s reads %s', (vocabulary, code, language, text) => {
    expect(label(vocabulary, code, language)).toBe(text);
  });

  it.each([
    ['completed', 'Completed'],
    ['maintenance', 'In maintenance'],
    ['deposit_refund', 'Deposit refund'],
    ['serialized', 'Serialized'],
    ['overdue', 'overdue'],
    ['no_such_thing', 'no such thing'],
  ])('a code seen alone, %s, reads %s', (code, text) => {
    expect(anyLabel(code, 'en')).toBe(text);
  });

  it('offers labels with the stored codes as values', () => {
    expect(labelOptions('payment_method', ['cash', 'bank'], 'de')).toEqual([
      { value: 'cash', label: 'Bar' },
      { value: 'bank', label: 'Banküberweisung' },
    ]);
  });
});

describe('countText', () => {
  it.each([
    [0, 'records', 'en', '0 records'],
    [1, 'records', 'en', '1 record'],
    [2, 'records', 'en', '2 records'],
    [1, 'products', 'en-GB', '1 product'],
    [12, 'products', 'en', '12 products'],
    [1, 'products', 'de', '1 Produkt'],
    [3, 'products', 'de', '3 Produkte'],
  ] as const)('%i %s in %s reads %s', (count, noun, language, text) => {
    expect(countText(count, noun, language)).toBe(text);
  });
});

describe('valueMeaning', () => {
  it.each([
    ['bps', '800', '= 8.00 %'],
    ['bps', '1800', '= 18.00 %'],
    ['bps', '5', '= 0.05 %'],
    ['bps', '10000', '= 100.00 %'],
    ['bps', ' 0 ', '= 0.00 %'],
    ['minor', '2500', '= LKR\u00a025.00'],
    ['minor', '120000', '= LKR\u00a01,200.00'],
    ['bps', '', ''],
    ['bps', '8.5', ''],
    ['minor', '-5', ''],
  ] as const)('%s %j reads %j', (unit, text, meaning) => {
    expect(valueMeaning(unit, text, 'LKR')).toBe(meaning);
  });
});
