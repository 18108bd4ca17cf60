// Reports and customer statements printed as plain lists: one wrapped paragraph per record, every
// field spelled out, so any list the backend returns prints without a column layout of its own.

import type { jsPDF } from 'jspdf';
import type { Row } from '../gateway/actions';
import { textField } from '../lib/records';
import { PageCursor, jsPdfWriter, newA4Pdf, type PageWriter } from './pageWriter';

const LEFT = 14;
const PAGE_TOP = 18;
const FIELD_SEPARATOR = '   |   ';

const pad2 = (n: number) => String(n).padStart(2, '0');

/** The computer's own date and time, "YYYY-MM-DD HH:MM": when the printout was made. */
function localDateTime(at: Date): string {
  const date = `${at.getFullYear()}-${pad2(at.getMonth() + 1)}-${pad2(at.getDate())}`;
  return `${date} ${pad2(at.getHours())}:${pad2(at.getMinutes())}`;
}

/** One record as "field name: value" pairs; an empty value shows as a dash. */
export function rowText(row: Row): string {
  return Object.keys(row)
    .map((key) => `${key.replaceAll('_', ' ')}: ${textField(row, key) || '—'}`)
    .join(FIELD_SEPARATOR);
}

export interface RowReportContent {
  title: string;
  subtitle: string;
  rows: readonly Row[];
  generatedAt: Date;
}

/** Draws the report onto `writer`; `row_report` is this on a real PDF. */
export function layoutRowReport(writer: PageWriter, content: RowReportContent): void {
  writer.setFontSize(20);
  writer.text(content.title, LEFT, 20);
  writer.setFontSize(13);
  writer.text(content.subtitle, LEFT, 32);
  writer.setFontSize(9);
  writer.text(
    `Generated ${localDateTime(content.generatedAt)} · All amounts in minor units unless formatted`,
    LEFT,
    41,
  );

  const cursor = new PageCursor(writer, 53, PAGE_TOP);
  for (const row of content.rows) {
    cursor.writeLines(writer.wrap(rowText(row), 180), LEFT, 5, 278);
    cursor.advance(6);
  }
}

/** A report or statement as a PDF: title, subtitle, the time it was made, then the rows. */
export function row_report(subtitle: string, rows: readonly Row[], title: string): jsPDF {
  const pdf = newA4Pdf();
  layoutRowReport(jsPdfWriter(pdf), { title, subtitle, rows, generatedAt: new Date() });
  return pdf;
}
