import { useEffect, useState } from 'react';
import { useI18n } from '../lib/useI18n';
import { PrintDialog } from './PrintDialog';
import { useToasts } from '../widgets/Toast';
import { askForPrinter, registerPrintPrompts, type PrinterPick, type PrintRequest } from './print';

interface Pending {
  request: PrintRequest;
  resolve: (pick: PrinterPick | null) => void;
}

/**
 * Mounted once in the frame: shows the printer chooser for printPdf and confirms a job with a
 * toast. When the printer is used without asking, the toast offers to change it.
 */
export function PrintHost() {
  const { t } = useI18n();
  const { notify } = useToasts();
  const [pending, setPending] = useState<Pending | null>(null);

  useEffect(
    () =>
      registerPrintPrompts({
        choose: (request) => new Promise((resolve) => setPending({ request, resolve })),
        sent: (printer, always) =>
          notify(
            `${t('Sent to')} ${printer}`,
            'success',
            always
              ? {
                  label: t('Change printer'),
                  run: () => {
                    askForPrinter();
                    notify(t('The next document asks which printer to use.'), 'info');
                  },
                }
              : undefined,
          ),
      }),
    [notify, t],
  );

  if (!pending) return null;
  const finish = (pick: PrinterPick | null) => {
    pending.resolve(pick);
    setPending(null);
  };
  return <PrintDialog request={pending.request} onPrint={finish} onCancel={() => finish(null)} />;
}
