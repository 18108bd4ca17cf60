// Documents are laid out against a small drawing interface rather than jsPDF itself, so the layout
// (positions, sizes, page breaks) can be checked with a writer that only records what it is told.
// All coordinates are millimetres from the top-left corner of an A4 portrait page; y is the
// text baseline.

import { jsPDF } from 'jspdf';

/** Red, green and blue, 0–255 each. */
export type Rgb = readonly [number, number, number];

export interface ImageSize {
  width: number;
  height: number;
}

export interface PageWriter {
  setFontSize(points: number): void;
  setTextColor(colour: Rgb): void;
  /** Text starting at x. */
  text(text: string, x: number, y: number): void;
  /** Text ending at x, for amount columns. */
  textRight(text: string, x: number, y: number): void;
  /** The text broken into lines no wider than `width` at the current font size. */
  wrap(text: string, width: number): string[];
  fillRect(x: number, y: number, width: number, height: number, colour: Rgb): void;
  /** The pixel size of an image data URL; throws when the image cannot be read. */
  imageSize(dataUrl: string): ImageSize;
  image(dataUrl: string, x: number, y: number, width: number, height: number): void;
  addPage(): void;
}

/**
 * The running baseline of a layout. Every page break of every document goes through
 * `ensureRoom`, so the rule "start a fresh page when the next block would pass the limit"
 * lives in one place.
 */
export class PageCursor {
  private readonly writer: PageWriter;
  private readonly pageTop: number;
  y: number;

  constructor(writer: PageWriter, y: number, pageTop: number) {
    this.writer = writer;
    this.y = y;
    this.pageTop = pageTop;
  }

  advance(mm: number): void {
    this.y += mm;
  }

  /** Starts a new page when a block `height` tall from here would pass `limit`. */
  ensureRoom(height: number, limit: number): void {
    if (this.y + height > limit) {
      this.writer.addPage();
      this.y = this.pageTop;
    }
  }

  /**
   * Draws lines at x, `pitch` apart, leaving the cursor below the last one. With `breakAfter`,
   * each line first moves to a new page once the cursor has passed that y.
   */
  writeLines(lines: readonly string[], x: number, pitch: number, breakAfter?: number): void {
    for (const line of lines) {
      if (breakAfter !== undefined) this.ensureRoom(0, breakAfter);
      this.writer.text(line, x, this.y);
      this.y += pitch;
    }
  }
}

/** A blank A4 portrait document measured in millimetres, set in Helvetica. */
export function newA4Pdf(): jsPDF {
  const pdf = new jsPDF({ orientation: 'portrait', unit: 'mm', format: 'a4' });
  pdf.setFont('helvetica', 'normal');
  return pdf;
}

// jsPDF's Helvetica metrics have no width for the no-break spaces that number and currency
// formatting inserts, so it would misjudge right-aligned amounts; they print as plain spaces.
const NO_BREAK_SPACES = /[\u00a0\u202f]/g;
const printable = (text: string) => text.replace(NO_BREAK_SPACES, ' ');

export function jsPdfWriter(pdf: jsPDF): PageWriter {
  return {
    setFontSize: (points) => {
      pdf.setFontSize(points);
    },
    setTextColor: ([red, green, blue]) => {
      pdf.setTextColor(red, green, blue);
    },
    text: (text, x, y) => {
      pdf.text(printable(text), x, y);
    },
    textRight: (text, x, y) => {
      pdf.text(printable(text), x, y, { align: 'right' });
    },
    // Wrapping still sees the no-break spaces, so an amount stays on one line.
    wrap: (text, width) => pdf.splitTextToSize(text, width) as string[],
    fillRect: (x, y, width, height, [red, green, blue]) => {
      pdf.setFillColor(red, green, blue);
      pdf.rect(x, y, width, height, 'F');
    },
    imageSize: (dataUrl) => {
      const { width, height } = pdf.getImageProperties(dataUrl);
      return { width, height };
    },
    image: (dataUrl, x, y, width, height) => {
      pdf.addImage(dataUrl, x, y, width, height);
    },
    addPage: () => {
      pdf.addPage();
    },
  };
}
