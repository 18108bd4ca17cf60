import { Upload } from 'lucide-react';
import { useCallback, useMemo, useState } from 'react';
import { usePageCommand } from '../../frame/pageCommands';
import type { Row } from '../../gateway/actions';
import { gateway } from '../../gateway/gateway';
import { formatMoney } from '../../lib/amount';
import { lookupCode } from '../../lib/codes';
import { textField } from '../../lib/records';
import { canWorkInventory } from '../../lib/roles';
import { useI18n } from '../../lib/useI18n';
import { useLoad } from '../../lib/useLoad';
import { CodeScanner } from '../../widgets/CodeScanner';
import type { Column } from '../../widgets/RecordTable';
import { StatusBadge } from '../../widgets/StatusBadge';
import { useToasts } from '../../widgets/Toast';
import { CreateButton } from '../shared/CreateButton';
import { SectionTable } from '../shared/SectionTable';
import { currencyOf, type ScreenProps } from '../shared/screenProps';
import { useSectionRows } from '../shared/sectionRows';
import { ImportInventoryDialog } from './ImportInventoryDialog';
import { useLabelSelection } from './LabelsSelection';
import { inventorySummary } from './inventoryRules';
import { ProductDetailsDialog } from './ProductDetailsDialog';
import { ProductFormDialog } from './ProductFormDialog';

type Dialog =
  | { type: 'add' }
  | { type: 'import' }
  | { type: 'details'; product: Row }
  | { type: 'edit'; product: Row };

export function InventoryScreen({ section, user, settings, refresh, refreshAll }: ScreenProps) {
  const { t } = useI18n();
  const { notify } = useToasts();
  // The summary, the scanner and the open product's fresh copy need every product at hand; the
  // table reads its own page.
  const records = useSectionRows(section, refresh);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const rows = useMemo(() => records.value ?? [], [records.value]);
  const currency = currencyOf(settings);
  const canWork = canWorkInventory(user.role);
  // Free units come from the backend's stock rule, read again whenever the rows are.
  const loadFree = useCallback(() => gateway.execute('availability.now'), []);
  const free = useLoad(loadFree, rows).value?.available;
  const summary = useMemo(() => inventorySummary(rows, free ?? {}), [rows, free]);
  const close = useCallback(() => setDialog(null), []);
  usePageCommand('import', () => canWork && setDialog({ type: 'import' }));
  const labels = useLabelSelection(rows);

  const columns = useMemo<Column[]>(
    () => [
      labels.column,
      {
        key: 'name',
        label: 'Product',
        render: (row) => (
          <span className="stacked-cell">
            <strong>{textField(row, 'name')}</strong>
            <span className="muted">{textField(row, 'sku')}</span>
          </span>
        ),
      },
      { key: 'category', label: 'Category' },
      { key: 'quantity', label: 'Total stock', align: 'end' },
      { key: 'rented', label: 'On rental', align: 'end' },
      { key: 'maintenance', label: 'Maintenance', align: 'end' },
      {
        key: 'daily',
        label: 'Daily rate',
        align: 'end',
        render: (row) => formatMoney(row.daily, currency),
      },
      {
        key: 'tracking',
        label: 'Tracking',
        render: (row) => <StatusBadge status={textField(row, 'tracking')} />,
      },
    ],
    [currency, labels.column],
  );

  const scan = async (code: string) => {
    const assets = await gateway.execute('list', { kind: 'assets' });
    const match = lookupCode(code, rows, assets);
    if (!match) {
      throw new Error('Code not found. Choose Add product and scan it to register a new product.');
    }
    setDialog({ type: 'details', product: match.product });
  };

  const saved = (text: string) => {
    setDialog(null);
    refreshAll();
    notify(text);
  };

  // The list's copy is the freshest; a product found by a scan may be newer than the list.
  const current = (product: Row) =>
    rows.find((row) => textField(row, 'id') === textField(product, 'id')) ?? product;
  const open =
    dialog?.type === 'details' || dialog?.type === 'edit' ? current(dialog.product) : undefined;

  return (
    <div className="screen">
      <div className="page-actions">
        <p className="inventory-summary" data-testid="inventory-summary">
          <span>
            <strong>{summary.products}</strong> products
          </span>
          <span>
            <strong>{summary.units}</strong> total units
          </span>
          <span>
            <strong>{summary.maintenance}</strong> in maintenance
          </span>
          <span className={summary.lowStock > 0 ? 'low-stock' : undefined}>
            <strong>{summary.lowStock}</strong> low stock
          </span>
        </p>
        <div className="button-row">
          {labels.button}
          {canWork && (
            <>
              <button
                type="button"
                className="button"
                onClick={() => setDialog({ type: 'import' })}
                title="Alt+I"
              >
                <Upload size={15} aria-hidden /> {t('Import CSV')}
              </button>
              <CreateButton label={t('Add product')} onClick={() => setDialog({ type: 'add' })} />
            </>
          )}
        </div>
      </div>
      <CodeScanner label={t('Scan or type a product code')} onCode={scan} />
      <SectionTable
        section={section}
        refresh={refresh}
        columns={columns}
        onOpen={(product) => setDialog({ type: 'details', product })}
        emptyTitle="No products yet"
      />
      {dialog?.type === 'add' && (
        <ProductFormDialog
          onClose={close}
          onSaved={() => saved(t('Record saved'))}
          onOpenProduct={(product) => setDialog({ type: 'details', product })}
        />
      )}
      {dialog?.type === 'edit' && open && (
        <ProductFormDialog
          product={open}
          onClose={close}
          onSaved={() => saved(t('Record saved'))}
          onOpenProduct={(product) => setDialog({ type: 'details', product })}
        />
      )}
      {dialog?.type === 'details' && open && (
        <ProductDetailsDialog
          key={textField(open, 'id')}
          product={open}
          currency={currency}
          canWork={canWork}
          onClose={close}
          onAdjusted={() => saved('Stock adjustment recorded')}
          onEdit={() => setDialog({ type: 'edit', product: open })}
          refresh={refresh}
        />
      )}
      {labels.dialog}
      {dialog?.type === 'import' && (
        <ImportInventoryDialog onClose={close} onImported={refreshAll} />
      )}
    </div>
  );
}
