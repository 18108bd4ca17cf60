import { Tags } from 'lucide-react';
import { useMemo, useState } from 'react';
import type { Row } from '../../gateway/actions';
import { errorText, gateway } from '../../gateway/gateway';
import { textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import type { Column } from '../../widgets/RecordTable';
import { useToasts } from '../../widgets/Toast';
import { LabelsDialog } from './LabelsDialog';
import { productLabels, type LabelItem } from './labelsPlan';

/**
 * Products ticked in the inventory table for labels: the table's column of boxes, the "Print
 * labels" button and the dialog it opens. The ticks outlive searches and pages.
 */
export function useLabelSelection(products: readonly Row[]) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const [items, setItems] = useState<LabelItem[] | null>(null);

  const column = useMemo<Column>(
    () => ({
      key: 'labels',
      label: t('Label'),
      sortable: false,
      render: (row) => {
        const id = textField(row, 'id');
        return (
          <input
            type="checkbox"
            aria-label={`${t('Label')}: ${textField(row, 'name')}`}
            checked={selected.has(id)}
            // The row opens the product; the box only ticks.
            onClick={(event) => event.stopPropagation()}
            onKeyDown={(event) => event.stopPropagation()}
            onChange={(event) => {
              const tick = event.target.checked;
              setSelected((before) => {
                const next = new Set(before);
                if (tick) next.add(id);
                else next.delete(id);
                return next;
              });
            }}
          />
        );
      },
    }),
    [selected, t],
  );

  const open = async () => {
    try {
      const assets = await gateway.execute('list', { kind: 'assets' });
      const chosen = products.filter((product) => selected.has(textField(product, 'id')));
      setItems(productLabels(chosen, assets));
    } catch (error) {
      notify(errorText(error), 'error');
    }
  };

  const button = (
    <button
      type="button"
      className="button"
      disabled={selected.size === 0}
      title={
        selected.size === 0 ? t('Tick products in the table to print their labels') : undefined
      }
      onClick={() => void open()}
      data-testid="print-labels"
    >
      <Tags size={15} aria-hidden /> {t('Print labels')}
      {selected.size > 0 && ` (${selected.size})`}
    </button>
  );

  const dialog = items && (
    <LabelsDialog items={items} fileName="labels" onClose={() => setItems(null)} />
  );

  return { column, button, dialog };
}
