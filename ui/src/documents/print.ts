// Printing a document on this computer's printers. The bridge (desktop window or serve) hands the
// PDF to the computer's CUPS scheduler, so a document prints where the person sits. The printer is
// chosen in a dialog, unless the person chose "always this printer" and that printer is still
// set up; the frame mounts the dialog and the confirmation (PrintHost).

import type { PdfFile } from '../gateway/documentActions';
import { gateway } from '../gateway/gateway';
import { readStored, writeStored } from '../lib/preferences';

/** A printer as the bridge's `printers` command lists it. */
export interface PrinterChoice {
  name: string;
  description: string;
  default: boolean;
}

/** The PDF to print, as the document functions return it. */
export type Printable = Pick<PdfFile, 'base64'>;

/** The printer every document goes to without asking; empty when the dialog asks. */
export const ALWAYS_PRINTER_KEY = 'korvel_always_printer';

export interface PrintRequest {
  title: string;
  printers: readonly PrinterChoice[];
  /** The printer the dialog starts on; empty when there is none. */
  preselected: string;
}

/** What the person chose in the dialog. */
export interface PrinterPick {
  printer: string;
  always: boolean;
}

/** What the frame provides: the dialog, and the word that the job went out. */
export interface PrintPrompts {
  choose(request: PrintRequest): Promise<PrinterPick | null>;
  /** The job went to `printer`; `always` when that printer is now used without asking. */
  sent(printer: string, always: boolean): void;
}

let host: PrintPrompts | null = null;

/** The frame registers its dialog while mounted; returns the unregister function. */
export function registerPrintPrompts(next: PrintPrompts): () => void {
  host = next;
  return () => {
    if (host === next) host = null;
  };
}

/** The printer "always this printer" names, while the computer still lists it; else null. */
export function alwaysPrinter(printers: readonly PrinterChoice[], stored: string | null) {
  return printers.find((printer) => printer.name === stored)?.name ?? null;
}

/** The printer the dialog starts on: the computer's default, else the first listed. */
export function preselectedPrinter(printers: readonly PrinterChoice[]) {
  return (printers.find((printer) => printer.default) ?? printers[0])?.name ?? '';
}

/** The printer list as the bridge sent it; anything malformed is left out. */
export function readPrinters(value: unknown): PrinterChoice[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((item: unknown) => {
    const printer = item as Partial<Record<keyof PrinterChoice, unknown>> | null;
    if (typeof printer?.name !== 'string' || printer.name === '') return [];
    const description =
      typeof printer.description === 'string' && printer.description !== ''
        ? printer.description
        : printer.name;
    return [{ name: printer.name, description, default: printer.default === true }];
  });
}

/** The steps printing takes, apart from the bridge and the page, so the decisions can be tested. */
export interface PrintSteps {
  listPrinters(): Promise<PrinterChoice[]>;
  send(printer: string, title: string, pdf: Printable): Promise<void>;
  prompts: PrintPrompts;
  stored(): string | null;
  store(printer: string): void;
}

/**
 * Prints `pdf` as a job titled `title`: straight to the "always" printer when it is still set up,
 * otherwise on the printer chosen in the dialog (remembered, once it printed, when the person
 * ticked "Always use this printer"). False when the dialog was cancelled; a failure rejects with
 * CUPS's own words.
 */
export async function printWith(steps: PrintSteps, pdf: Printable, title: string) {
  const printers = await steps.listPrinters();
  const remembered = alwaysPrinter(printers, steps.stored());
  const pick =
    remembered !== null
      ? { printer: remembered, always: true }
      : await steps.prompts.choose({ title, printers, preselected: preselectedPrinter(printers) });
  if (!pick) return false;
  try {
    await steps.send(pick.printer, title, pdf);
  } catch (error) {
    // A printer that fails is asked about again next time, so it cannot trap the desk.
    if (remembered !== null) steps.store('');
    throw error;
  }
  if (remembered === null) steps.store(pick.always ? pick.printer : '');
  steps.prompts.sent(pick.printer, pick.always);
  return true;
}

/** Forgets "always this printer": the next document asks again. */
export const askForPrinter = () => writeStored(ALWAYS_PRINTER_KEY, '');

const bridgeSteps = (prompts: PrintPrompts): PrintSteps => ({
  listPrinters: async () => readPrinters(await gateway.invokeNative('printers')),
  send: async (printer, title, pdf) => {
    await gateway.invokeNative('print_pdf', { printer, title, base64: pdf.base64 });
  },
  prompts,
  stored: () => readStored(ALWAYS_PRINTER_KEY),
  store: (printer) => writeStored(ALWAYS_PRINTER_KEY, printer),
});

/** Prints on this computer's printers; see printWith. */
export async function printPdf(pdf: Printable, title: string): Promise<boolean> {
  if (!host) throw new Error('Printing is not available on this page');
  return printWith(bridgeSteps(host), pdf, title);
}
