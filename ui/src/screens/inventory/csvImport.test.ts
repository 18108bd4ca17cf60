import { describe, expect, it } from 'vitest';
import {
  checkImportSize,
  importPayload,
  importResultLine,
  parseCsvRecords,
  parseImportCsv,
  previewProblems,
  rowProblems,
} from './csvImport';

describe('reading CSV records', () => {
  it('keeps a quoted comma, line break and doubled quote inside one cell', () => {
    const text = 'sku,name\r\nTR-1,"Trestle, 2 m\nwith ""clamps"""\r\n';
    expect(parseImportCsv(text)).toEqual([
      { row: 2, values: { sku: 'TR-1', name: 'Trestle, 2 m\nwith "clamps"' } },
    ]);
  });

  const twoRecords = [
    ['a', 'b'],
    ['c', 'd'],
  ];
  it.each([
    ['LF', 'a,b\nc,d', twoRecords],
    ['CR', 'a,b\rc,d', twoRecords],
    ['CR LF', 'a,b\r\nc,d\r\n', twoRecords],
    ['a byte-order mark', '\uFEFFa,b\nc,d', twoRecords],
    [
      'blank and empty-celled records',
      '\n,\na,b\n\n , \nc,d\n,',
      [
        ['a', 'b'],
        [' ', ' '],
        ['c', 'd'],
      ],
    ],
  ])('separates records: %s', (_, text, expected) => {
    expect(parseCsvRecords(text)).toEqual(expected);
  });

  it('numbers rows from the header as row 1, after empty records are dropped', () => {
    expect(() => parseImportCsv('sku,name\n\nA,One\nB')).toThrow(
      'CSV row 3 has the wrong number of columns',
    );
  });
});

describe('refusing an import', () => {
  const rows = (count: number) =>
    ['sku,name', ...Array.from({ length: count }, (_, i) => `S${i},N${i}`)].join('\n');

  it.each([
    ['an open quote at the end', 'sku,name\nA,"Never closed', 'Unclosed CSV quote'],
    ['a repeated header name', 'sku,name,sku\nA,B,C', 'CSV has duplicate column names'],
    ['a short record', 'sku,name,daily\nA,B,1\nC,D', 'CSV row 3 has the wrong number of columns'],
    ['a long record', 'sku,name\nA,B,C', 'CSV row 2 has the wrong number of columns'],
    ['1001 data rows', rows(1001), 'Import at most 1000 rows at a time'],
  ])('%s', (_, text, message) => {
    expect(() => parseImportCsv(text)).toThrow(message);
  });

  it('accepts 1000 data rows', () => {
    expect(parseImportCsv(rows(1000))).toHaveLength(1000);
  });

  it.each([
    [2_000_000, null],
    [2_000_001, 'CSV must be under 2 MB'],
  ])('a file of %i bytes', (bytes, message) => {
    if (message) expect(() => checkImportSize(bytes)).toThrow(message);
    else expect(() => checkImportSize(bytes)).not.toThrow();
  });
});

describe('what each row sends and reports', () => {
  it('sends quantity stock with numbers, missing numbers as 0 and no assets', () => {
    expect(
      importPayload({ sku: 'A', name: 'Chair', quantity: '12', daily: '250', note: 'x' }),
    ).toEqual({
      sku: 'A',
      name: 'Chair',
      note: 'x',
      tracking: 'quantity',
      quantity: 12,
      hourly: 0,
      daily: 250,
      weekly: 0,
      monthly: 0,
      deposit: 0,
      cost: 0,
      replacement: 0,
      low_stock: 0,
      assets: [],
    });
  });

  it.each([
    ['serialized', true],
    ['', true],
    ['quantity', false],
  ])('a tracking column of "%s" refused: %s', (tracking, refused) => {
    const send = () => importPayload({ sku: 'A', name: 'B', tracking });
    if (refused) expect(send).toThrow('Serialized assets must be created individually');
    else expect(send().tracking).toBe('quantity');
  });

  it.each([
    [null, 'Row 2 (A-1): imported'],
    ['SKU taken', 'Row 2 (A-1): FAILED — SKU taken'],
  ])('reports error %s as "%s"', (error, line) => {
    expect(importResultLine({ row: 2, values: { sku: 'A-1' } }, error)).toBe(line);
  });
});

describe('checking rows before they are saved', () => {
  const none = new Set<string>();
  it.each([
    ['whole minor units', { sku: 'A', daily: '120000', quantity: '3' }, []],
    ['empty cells, read as 0', { sku: 'A', daily: '', hourly: ' ' }, []],
    [
      'a price written with decimals',
      { sku: 'A', daily: '1200.00' },
      ['daily must be in minor units, e.g. 120000 for 1,200.00'],
    ],
    [
      'a price with a thousands separator',
      { sku: 'A', deposit: '2,500.5' },
      ['deposit must be in minor units, e.g. 250050 for 2,500.50'],
    ],
    [
      'a price that is no number at all',
      { sku: 'A', weekly: 'ten' },
      ['weekly must be in minor units, e.g. 120000 for 1,200.00'],
    ],
    [
      'a negative price',
      { sku: 'A', cost: '-5' },
      ['cost must be in minor units, e.g. 120000 for 1,200.00'],
    ],
    ['a fractional count', { sku: 'A', quantity: '2.5' }, ['quantity must be a whole number']],
    [
      'a SKU already in stock, in any case',
      { sku: ' drl-1 ', daily: '5' },
      ['SKU already exists in inventory'],
    ],
  ])('%s', (_, values, problems) => {
    expect(rowProblems(values, new Set(['drl-1']))).toEqual(problems);
  });

  it('refuses a SKU repeated in the file after its first row', () => {
    const rows = [
      { row: 2, values: { sku: 'TR-1' } },
      { row: 3, values: { sku: 'tr-1' } },
      { row: 4, values: { sku: 'TR-2' } },
    ];
    expect(previewProblems(rows, none)).toEqual([[], ['SKU appears earlier in this file'], []]);
  });
});
