import { describe, expect, it } from 'vitest';
import { buildCsv, utf8Base64 } from './csv';

describe('buildCsv', () => {
  it('starts with a byte-order mark, joins rows by CR LF and ends without a line break', () => {
    const text = buildCsv([{ a: 1 }, { a: 2 }]);
    expect(text).toBe('\uFEFF"a"\r\n"1"\r\n"2"');
  });

  it('builds one header from the keys of every row in first-seen order', () => {
    const text = buildCsv([
      { name: 'Drill', qty: 2 },
      { sku: 'D-1', name: 'Saw' },
    ]);
    expect(text).toBe('\uFEFF"name","qty","sku"\r\n"Drill","2",""\r\n"Saw","","D-1"');
  });

  it.each([
    ['=SUM(A1:A2)', `"'=SUM(A1:A2)"`],
    ['+44 20', `"'+44 20"`],
    ['-5', `"'-5"`],
    ['@cmd', `"'@cmd"`],
    ['\tx', `"'\tx"`],
    ['\rx', `"'\rx"`],
    ['say "hi"', '"say ""hi"""'],
    ['=a"b', `"'=a""b"`],
    ['a,b\r\nc', '"a,b\r\nc"'],
    [null, '""'],
    [true, '"true"'],
    ['x=1', '"x=1"'],
  ])('writes the cell %j as %s', (value, written) => {
    expect(buildCsv([{ c: value }])).toBe(`\uFEFF"c"\r\n${written}`);
  });

  it('guards header cells too', () => {
    expect(buildCsv([{ '=x': 1 }])).toBe(`\uFEFF"'=x"\r\n"1"`);
  });
});

describe('utf8Base64', () => {
  it('encodes the UTF-8 bytes, byte-order mark included', () => {
    expect(utf8Base64('\uFEFFé')).toBe('77u/w6k=');
  });
});
