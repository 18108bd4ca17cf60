import { beforeEach, describe, expect, it, vi } from 'vitest';
import { save_pdf } from './savePdf';

const native = vi.hoisted(() => ({ chooseSavePath: vi.fn() }));
const backend = vi.hoisted(() => ({ execute: vi.fn() }));
vi.mock('../gateway/native', () => native);
vi.mock('../gateway/gateway', () => ({ gateway: backend }));

const PDF = { base64: 'JVBERi0xLjUK', pages: 1 };

describe('save_pdf', () => {
  beforeEach(() => {
    native.chooseSavePath.mockReset();
    backend.execute.mockReset();
  });

  it('offers <base>.pdf and writes nothing when the dialog is cancelled', async () => {
    native.chooseSavePath.mockResolvedValue(null);
    await expect(save_pdf(PDF, 'BK-0042-Invoice')).resolves.toBe(false);
    expect(native.chooseSavePath).toHaveBeenCalledWith({
      defaultPath: 'BK-0042-Invoice.pdf',
      filters: [{ name: 'PDF', extensions: ['pdf'] }],
    });
    expect(backend.execute).not.toHaveBeenCalled();
  });

  it("writes the backend's PDF bytes, as its base64, to the chosen path", async () => {
    native.chooseSavePath.mockResolvedValue('/home/ada/invoice.pdf');
    backend.execute.mockResolvedValue({ ok: true });
    await expect(save_pdf(PDF, 'invoice')).resolves.toBe(true);
    expect(backend.execute).toHaveBeenCalledWith('export.file', {
      path: '/home/ada/invoice.pdf',
      base64: 'JVBERi0xLjUK',
    });
  });
});
