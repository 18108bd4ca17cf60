import { describe, expect, it } from 'vitest';
import { formatMoney } from '../lib/amount';
import { jsPdfWriter, newA4Pdf } from './pageWriter';

describe('jsPdfWriter', () => {
  it('prints formatted amounts with plain spaces so right alignment measures them', () => {
    const pdf = newA4Pdf();
    const writer = jsPdfWriter(pdf);
    writer.textRight(formatMoney(300000, 'LKR'), 193, 20);
    writer.text(`Printed ${formatMoney(100, 'LKR')}`, 15, 30);
    const output = pdf.output();
    expect(output).toContain('(LKR 3,000.00) Tj');
    expect(output).toContain('(Printed LKR 1.00) Tj');
  });
});
