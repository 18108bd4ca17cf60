import { describe, expect, it } from 'vitest';
import type { Row } from '../gateway/actions';
import { RecordingWriter } from './recordingWriter';
import { layoutRowReport, row_report, rowText } from './rowReport';

const GENERATED_AT = new Date(2025, 2, 4, 5, 6, 7);

function layout(rows: readonly Row[]): RecordingWriter {
  const writer = new RecordingWriter();
  layoutRowReport(writer, {
    title: 'Hill Tools',
    subtitle: 'Customer payment and deposit statement',
    rows,
    generatedAt: GENERATED_AT,
  });
  return writer;
}

describe('row report layout', () => {
  it('holds only the three heading lines when there are no rows', () => {
    const writer = layout([]);
    expect(writer.texts.map(({ text, x, y, size }) => [text, x, y, size])).toEqual([
      ['Hill Tools', 14, 20, 20],
      ['Customer payment and deposit statement', 14, 32, 13],
      ['Generated 2025-03-04 05:06 · All amounts in minor units unless formatted', 14, 41, 9],
    ]);
    expect(writer.page).toBe(1);
  });

  it.each<[string, Row, string]>([
    ['names underscores as spaces', { booking_reference: 'BK-1' }, 'booking reference: BK-1'],
    [
      'shows empty and missing values as a dash, zero as zero',
      { note: '', reference: null, paid: 0, held: undefined, closed: false },
      'note: —   |   reference: —   |   paid: 0   |   held: —   |   closed: false',
    ],
    ['keeps the backend order of the fields', { z: 1, a: 2 }, 'z: 1   |   a: 2'],
  ])('%s', (_case, row, text) => {
    expect(rowText(row)).toBe(text);
  });

  it('writes rows 5 mm per line and 6 mm apart, breaking to y 18 once past 278', () => {
    const rows: Row[] = Array.from({ length: 30 }, (_, index) => ({ n: index }));
    rows[20] = { description: 'x'.repeat(200) }; // three lines in the recording writer
    const writer = layout(rows);
    const body = writer.texts.slice(3);

    expect(body[0]).toMatchObject({ text: 'n: 0', x: 14, y: 53, page: 1 });
    expect(body[1]).toMatchObject({ text: 'n: 1', x: 14, y: 64, page: 1 });
    for (const drawn of body) expect(drawn.y, drawn.text).toBeLessThanOrEqual(278);
    // Row 20 starts at 273; its third line would sit at 283, so it moves to the next page.
    const long = body.filter((drawn) => /^(description|x)/.test(drawn.text));
    expect(long.map(({ y, page }) => [y, page])).toEqual([
      [273, 1],
      [278, 1],
      [18, 2],
    ]);
    expect(writer.find('n: 21')).toMatchObject({ y: 29, page: 2 });
    expect(body.filter((drawn) => drawn.text.startsWith('n: '))).toHaveLength(29);
  });
});

describe('row_report', () => {
  it('writes a PDF of the title, even without rows', () => {
    const text = row_report('Payments · 2025-01-01 to 2025-01-31', [], 'Hill Tools').output();
    expect(text.startsWith('%PDF-')).toBe(true);
    expect(text).toContain('(Hill Tools) Tj');
  });
});
