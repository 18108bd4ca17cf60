// A writer for tests: it draws nothing and keeps every text, band and image with the page, font
// size and colour it was given, so a layout can be checked position by position.

import type { ImageSize, PageWriter, Rgb } from './pageWriter';

export interface DrawnText {
  text: string;
  x: number;
  y: number;
  align: 'left' | 'right';
  page: number;
  size: number;
  colour: Rgb;
}

export interface DrawnShape {
  x: number;
  y: number;
  width: number;
  height: number;
  page: number;
}

export class RecordingWriter implements PageWriter {
  readonly texts: DrawnText[] = [];
  readonly bands: Array<DrawnShape & { colour: Rgb }> = [];
  readonly images: DrawnShape[] = [];
  page = 1;
  private size = 16;
  private colour: Rgb = [0, 0, 0];
  private readonly imageSizes: ReadonlyMap<string, ImageSize>;

  /** `imageSizes` answers `imageSize`; any other image is unreadable. */
  constructor(imageSizes: ReadonlyMap<string, ImageSize> = new Map()) {
    this.imageSizes = imageSizes;
  }

  setFontSize(points: number): void {
    this.size = points;
  }

  setTextColor(colour: Rgb): void {
    this.colour = colour;
  }

  text(text: string, x: number, y: number): void {
    this.record(text, x, y, 'left');
  }

  textRight(text: string, x: number, y: number): void {
    this.record(text, x, y, 'right');
  }

  /** Explicit line breaks, then one character per 2 mm: crude, but predictable. */
  wrap(text: string, width: number): string[] {
    const perLine = Math.floor(width / 2);
    return text.split('\n').flatMap((paragraph) => {
      const lines: string[] = [];
      for (let at = 0; at < paragraph.length; at += perLine) {
        lines.push(paragraph.slice(at, at + perLine));
      }
      return lines.length > 0 ? lines : [''];
    });
  }

  fillRect(x: number, y: number, width: number, height: number, colour: Rgb): void {
    this.bands.push({ x, y, width, height, colour, page: this.page });
  }

  imageSize(dataUrl: string): ImageSize {
    const size = this.imageSizes.get(dataUrl);
    if (!size) throw new Error('unreadable image');
    return size;
  }

  image(_dataUrl: string, x: number, y: number, width: number, height: number): void {
    this.images.push({ x, y, width, height, page: this.page });
  }

  addPage(): void {
    this.page += 1;
  }

  /** The first text drawn that starts with `prefix`; fails the test when there is none. */
  find(prefix: string): DrawnText {
    const found = this.texts.find((drawn) => drawn.text.startsWith(prefix));
    if (!found) throw new Error(`nothing drawn starting with ${JSON.stringify(prefix)}`);
    return found;
  }

  private record(text: string, x: number, y: number, align: 'left' | 'right'): void {
    this.texts.push({ text, x, y, align, page: this.page, size: this.size, colour: this.colour });
  }
}
