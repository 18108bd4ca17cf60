import { beforeEach, describe, expect, it, vi } from 'vitest';
import { newA4Pdf } from './pageWriter';
import { save_pdf } from './savePdf';

const native = vi.hoisted(() => ({ chooseSavePath: vi.fn() }));
const backend = vi.hoisted(() => ({ execute: vi.fn() }));
vi.mock('../gateway/native', () => native);
vi.mock('../gateway/gateway', () => ({ gateway: backend }));

describe('save_pdf', () => {
  beforeEach(() => {
    native.chooseSavePath.mockReset();
    backend.execute.mockReset();
  });

  it('offers <base>.pdf and writes nothing when the dialog is cancelled', async () => {
    native.chooseSavePath.mockResolvedValue(null);
    await expect(save_pdf(newA4Pdf(), 'BK-0042-Invoice')).resolves.toBe(false);
    expect(native.chooseSavePath).toHaveBeenCalledWith({
      defaultPath: 'BK-0042-Invoice.pdf',
      filters: [{ name: 'PDF', extensions: ['pdf'] }],
    });
    expect(backend.execute).not.toHaveBeenCalled();
  });

  it('sends the exact PDF bytes as standard base64 to the chosen path', async () => {
    native.chooseSavePath.mockResolvedValue('/home/ada/invoice.pdf');
    backend.execute.mockResolvedValue({ ok: true });
    const pdf = newA4Pdf();
    pdf.text('Hill Tools', 15, 20);
    const bytes = new Uint8Array(pdf.output('arraybuffer'));

    await expect(save_pdf(pdf, 'invoice')).resolves.toBe(true);
    expect(backend.execute).toHaveBeenCalledTimes(1);
    const [action, payload] = backend.execute.mock.calls[0];
    expect(action).toBe('export.file');
    expect(payload.path).toBe('/home/ada/invoice.pdf');
    // jsPDF writes bytes above 127 in its header comment, so this also covers non-ASCII bytes.
    expect(Uint8Array.from(atob(payload.base64), (char) => char.charCodeAt(0))).toEqual(bytes);
    expect(bytes.some((byte) => byte > 127)).toBe(true);
  });
});
