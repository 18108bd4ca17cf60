import { describe, expect, it } from 'vitest';
import {
  preselectedPrinter,
  printWith,
  readPrinters,
  type PrinterChoice,
  type PrinterPick,
  type PrintRequest,
  type PrintSteps,
} from './print';

const OFFICE: PrinterChoice = { name: 'Office', description: 'Office laser', default: false };
const DESK: PrinterChoice = { name: 'Desk', description: 'Desk inkjet', default: true };
const PDF = { base64: 'JVBERi0xLjQK' };

/** A computer with `printers`, a stored "always" printer, and a dialog that answers `pick`. */
function desk(options: {
  printers: PrinterChoice[];
  stored?: string;
  pick?: PrinterPick | null;
  failure?: string;
}) {
  const seen = {
    asked: [] as PrintRequest[],
    sentTo: [] as string[],
    confirmed: [] as Array<[string, boolean]>,
    stored: options.stored ?? null,
  };
  const steps: PrintSteps = {
    listPrinters: async () => options.printers,
    send: async (printer) => {
      if (options.failure) throw new Error(options.failure);
      seen.sentTo.push(printer);
    },
    prompts: {
      choose: async (request) => {
        seen.asked.push(request);
        return options.pick ?? null;
      },
      sent: (printer, always) => seen.confirmed.push([printer, always]),
    },
    stored: () => seen.stored,
    store: (printer) => {
      seen.stored = printer;
    },
  };
  return { steps, seen };
}

describe('printing a document', () => {
  it('asks with the default preselected, and prints on the chosen printer', async () => {
    const { steps, seen } = desk({
      printers: [OFFICE, DESK],
      pick: { printer: 'Office', always: false },
    });
    await expect(printWith(steps, PDF, 'RNT-0001 Invoice')).resolves.toBe(true);
    expect(seen.asked).toEqual([
      { title: 'RNT-0001 Invoice', printers: [OFFICE, DESK], preselected: 'Desk' },
    ]);
    expect(seen.sentTo).toEqual(['Office']);
    expect(seen.confirmed).toEqual([['Office', false]]);
    expect(seen.stored).toBe('');
  });

  it('remembers "always this printer" and then prints without asking', async () => {
    const first = desk({ printers: [OFFICE, DESK], pick: { printer: 'Office', always: true } });
    await printWith(first.steps, PDF, 'Invoice');
    expect(first.seen.stored).toBe('Office');

    const next = desk({ printers: [OFFICE, DESK], stored: first.seen.stored ?? '' });
    await expect(printWith(next.steps, PDF, 'Receipt')).resolves.toBe(true);
    expect(next.seen.asked).toEqual([]);
    expect(next.seen.sentTo).toEqual(['Office']);
    expect(next.seen.confirmed).toEqual([['Office', true]]);
  });

  it('asks again when the remembered printer is no longer set up', async () => {
    const { steps, seen } = desk({
      printers: [DESK],
      stored: 'Office',
      pick: { printer: 'Desk', always: false },
    });
    await printWith(steps, PDF, 'Invoice');
    expect(seen.asked).toHaveLength(1);
    expect(seen.sentTo).toEqual(['Desk']);
    expect(seen.stored).toBe('');
  });

  it('prints nothing when the dialog is cancelled, or when no printer is set up', async () => {
    for (const printers of [[OFFICE], []]) {
      const { steps, seen } = desk({ printers, pick: null });
      await expect(printWith(steps, PDF, 'Invoice')).resolves.toBe(false);
      expect(seen.asked.map((request) => request.printers)).toEqual([printers]);
      expect(seen.sentTo).toEqual([]);
      expect(seen.confirmed).toEqual([]);
    }
  });

  it('passes CUPS’s words on, and a remembered printer that failed is asked about next time', async () => {
    const failure = 'The printer could not be reached: Connection refused';
    const remembered = desk({ printers: [OFFICE], stored: 'Office', failure });
    await expect(printWith(remembered.steps, PDF, 'Invoice')).rejects.toThrow(failure);
    expect(remembered.seen.stored).toBe('');
    expect(remembered.seen.confirmed).toEqual([]);

    // A printer ticked "always" in the dialog is kept only once it has printed.
    const chosen = desk({ printers: [OFFICE], pick: { printer: 'Office', always: true }, failure });
    await expect(printWith(chosen.steps, PDF, 'Invoice')).rejects.toThrow(failure);
    expect(chosen.seen.stored).toBe(null);
  });
});

describe('the printer list', () => {
  it('keeps well-formed printers and names a printer without a description by its name', () => {
    expect(
      readPrinters([
        { name: 'Office', description: 'Office laser', default: true },
        { name: 'Desk', description: '' },
        { name: '', description: 'no name' },
        { description: 'missing name' },
        null,
        'Office',
      ]),
    ).toEqual([
      { name: 'Office', description: 'Office laser', default: true },
      { name: 'Desk', description: 'Desk', default: false },
    ]);
    expect(readPrinters({ printers: [] })).toEqual([]);
  });

  it.each([
    [[OFFICE, DESK], 'Desk'],
    [[OFFICE], 'Office'],
    [[], ''],
  ])('preselects the default, else the first (%#)', (printers, expected) => {
    expect(preselectedPrinter(printers)).toBe(expected);
  });
});
