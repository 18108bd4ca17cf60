import { Pencil, Tags } from 'lucide-react';
import { useCallback, useMemo, useState } from 'react';
import type { Row } from '../../gateway/actions';
import { gateway } from '../../gateway/gateway';
import { formatMoney } from '../../lib/amount';
import { formatDateTime } from '../../lib/datetime';
import { textField } from '../../lib/records';
import { useLoad } from '../../lib/useLoad';
import { Modal } from '../../widgets/Modal';
import { RecordForm, type Field, type FormValues } from '../../widgets/RecordForm';
import { RecordTable, type Column } from '../../widgets/RecordTable';
import { StatusBadge } from '../../widgets/StatusBadge';
import { LoadState } from '../shared/LoadState';
import { LabelsDialog } from './LabelsDialog';
import { productLabels } from './labelsPlan';

const ADJUSTMENT_FIELDS: readonly Field[] = [
  { name: 'delta', label: 'Stock adjustment (+ / − units)', type: 'number', required: true },
  { name: 'reason', label: 'Reason', required: true },
];

const ASSET_COLUMNS: readonly Column[] = [
  { key: 'tag', label: 'Tag' },
  { key: 'serial', label: 'Serial' },
  { key: 'condition', label: 'Condition' },
  {
    key: 'status',
    label: 'Service state',
    render: (row) => <StatusBadge status={textField(row, 'status')} />,
  },
];

const MOVEMENT_COLUMNS: readonly Column[] = [
  { key: 'created_at', label: 'When', render: (row) => formatDateTime(row.created_at) },
  { key: 'quantity', label: 'Change', align: 'end' },
  { key: 'reason', label: 'Reason' },
];

interface ProductDetailsDialogProps {
  product: Row;
  currency: string;
  /** Inventory roles may adjust stock and edit the product. */
  canWork: boolean;
  onClose: () => void;
  onAdjusted: () => void;
  onEdit: () => void;
  /** Changes whenever the records should be read again: the assets and movements are. */
  refresh: number;
}

export function ProductDetailsDialog({
  product,
  currency,
  canWork,
  onClose,
  onAdjusted,
  onEdit,
  refresh,
}: ProductDetailsDialogProps) {
  const id = textField(product, 'id');
  const tracking = textField(product, 'tracking');
  const load = useCallback(async () => {
    const [assets, movements] = await Promise.all([
      gateway.execute('list', { kind: 'assets' }),
      gateway.execute('list', { kind: 'movements' }),
    ]);
    const own = (row: Row) => textField(row, 'product_id') === id;
    return { assets: assets.filter(own), movements: movements.filter(own) };
  }, [id]);
  const history = useLoad(load, refresh);
  const money = (key: string) => formatMoney(product[key], currency);
  const barcode = textField(product, 'barcode');
  const description = textField(product, 'description');

  const adjust = async (values: FormValues) => {
    await gateway.execute('product.adjust', {
      id,
      delta: Number(values.delta),
      reason: values.reason,
    });
    onAdjusted();
  };

  const assetsShown = useMemo(() => history.value?.assets ?? [], [history.value]);
  // Every asset's tag, or the SKU of a quantity product; the dialog lets a few be left out.
  const labels = useMemo(
    () => (history.value ? productLabels([product], history.value.assets) : []),
    [product, history.value],
  );
  const [printingLabels, setPrintingLabels] = useState(false);

  return (
    <Modal
      title={textField(product, 'name')}
      onClose={onClose}
      size="large"
      testId="product-details"
    >
      <div className="product-details">
        <div className="product-facts">
          <StatusBadge status={tracking} />
          <span>SKU {textField(product, 'sku')}</span>
          <span>Barcode: {barcode || 'Not assigned'}</span>
          <strong data-testid="product-units">{textField(product, 'quantity')} units</strong>
          <strong>{money('daily')} / day</strong>
        </div>
        {description && <p className="product-description">{description}</p>}
        <p className="product-notice">
          {'Location: '}
          {textField(product, 'branch')}
          {' / '}
          {textField(product, 'location')}
          {' · Deposit:'}
          <span className="notice-amount">{money('deposit')}</span>
        </p>
        <div className="details-actions">
          <button
            type="button"
            className="button"
            disabled={labels.length === 0}
            onClick={() => setPrintingLabels(true)}
            data-testid="product-labels"
          >
            <Tags size={15} aria-hidden /> Print labels
          </button>
          {canWork && (
            <button type="button" className="button" onClick={onEdit}>
              <Pencil size={15} aria-hidden /> Edit product and rates
            </button>
          )}
        </div>
        {canWork && tracking === 'quantity' && (
          <section className="stock-adjustment" data-testid="stock-adjustment">
            <RecordForm
              fields={ADJUSTMENT_FIELDS}
              submitLabel="Record stock adjustment"
              onSubmit={adjust}
            />
          </section>
        )}
        <LoadState error={history.error} waiting={!history.value} onRetry={history.reload} />
        {history.value && (
          <>
            {assetsShown.length > 0 && (
              <>
                <h3 className="details-heading">Serialized assets</h3>
                <RecordTable rows={assetsShown} columns={ASSET_COLUMNS} />
              </>
            )}
            <h3 className="details-heading">Stock movement history</h3>
            <RecordTable rows={history.value.movements} columns={MOVEMENT_COLUMNS} />
          </>
        )}
      </div>
      {printingLabels && (
        <LabelsDialog
          items={labels}
          fileName={`labels-${textField(product, 'sku')}`}
          onClose={() => setPrintingLabels(false)}
        />
      )}
    </Modal>
  );
}
