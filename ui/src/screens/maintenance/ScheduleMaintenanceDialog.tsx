import { useMemo, useState } from 'react';
import type { Row } from '../../gateway/actions';
import { gateway } from '../../gateway/gateway';
import { parseAmount } from '../../lib/amount';
import { lookupCode } from '../../lib/codes';
import { textField } from '../../lib/records';
import { useLoad } from '../../lib/useLoad';
import { CodeScanner } from '../../widgets/CodeScanner';
import { Modal } from '../../widgets/Modal';
import { RecordForm, initialValues, type Field, type FormValues } from '../../widgets/RecordForm';
import { LoadState } from '../shared/LoadState';

const loadStock = async () => {
  const [products, assets] = await Promise.all([
    gateway.execute('list', { kind: 'inventory' }),
    gateway.execute('list', { kind: 'assets' }),
  ]);
  return { products, assets };
};

function scheduleFields(products: readonly Row[], assets: readonly Row[]): Field[] {
  return [
    {
      name: 'product_id',
      label: 'Product',
      required: true,
      type: products.map((p) => ({ value: textField(p, 'id'), label: textField(p, 'name') })),
    },
    {
      name: 'asset_id',
      label: 'Asset (serialized products)',
      type: assets.map((a) => ({
        value: textField(a, 'id'),
        label: `${textField(a, 'product')} · ${textField(a, 'tag')}`,
      })),
    },
    { name: 'quantity', label: 'Quantity', type: 'number', defaultValue: '1', required: true },
    { name: 'description', label: 'Issue / work required', required: true, wide: true },
    {
      name: 'cost',
      label: 'Estimated cost',
      type: 'amount',
      defaultValue: '0.00',
      required: true,
    },
  ];
}

/**
 * Product and asset stay consistent: choosing an asset chooses its product, and choosing another
 * product drops an asset of the old one, so a job never books one product's asset on another.
 */
function keepAssetWithProduct(
  previous: FormValues,
  next: FormValues,
  assets: readonly Row[],
): FormValues {
  const asset = assets.find((a) => textField(a, 'id') === next.asset_id);
  if (next.asset_id !== previous.asset_id && asset) {
    return { ...next, product_id: textField(asset, 'product_id') };
  }
  if (next.product_id !== previous.product_id && asset) {
    return textField(asset, 'product_id') === next.product_id ? next : { ...next, asset_id: '' };
  }
  return next;
}

interface ScheduleMaintenanceDialogProps {
  onClose: () => void;
  onScheduled: () => void;
}

export function ScheduleMaintenanceDialog({
  onClose,
  onScheduled,
}: ScheduleMaintenanceDialogProps) {
  const stock = useLoad(loadStock);
  const [values, setValues] = useState<FormValues | null>(null);
  const products = useMemo(() => stock.value?.products ?? [], [stock.value]);
  const assets = useMemo(() => stock.value?.assets ?? [], [stock.value]);
  // With a product chosen, only its assets are offered.
  const offered = useMemo(
    () =>
      values?.product_id
        ? assets.filter((a) => textField(a, 'product_id') === values.product_id)
        : assets,
    [assets, values?.product_id],
  );
  const fields = useMemo(() => scheduleFields(products, offered), [products, offered]);
  const current = values ?? initialValues(fields);

  const scan = async (code: string) => {
    const match = lookupCode(code, products, assets);
    if (!match) throw new Error('Code not found.');
    if (textField(match.product, 'tracking') === 'serialized' && !match.asset) {
      throw new Error('Scan the individual asset tag.');
    }
    if (match.asset && textField(match.asset, 'status') !== 'available') {
      throw new Error('This asset is not available.');
    }
    setValues({
      ...current,
      product_id: textField(match.product, 'id'),
      asset_id: match.asset ? textField(match.asset, 'id') : '',
      quantity: '1',
    });
  };

  const save = async (entered: FormValues) => {
    await gateway.execute('maintenance.save', {
      product_id: entered.product_id,
      asset_id: entered.asset_id,
      quantity: Number(entered.quantity),
      description: entered.description,
      cost: parseAmount(entered.cost),
    });
    onScheduled();
  };

  return (
    <Modal
      title="Schedule maintenance"
      onClose={onClose}
      size="large"
      testId="schedule-maintenance"
    >
      <LoadState error={stock.error} waiting={!stock.value} onRetry={stock.reload} />
      {stock.value && (
        <RecordForm
          fields={fields}
          values={current}
          onChange={(next) => setValues(keepAssetWithProduct(current, next, assets))}
          submitLabel="Schedule maintenance"
          onSubmit={save}
          onCancel={onClose}
        >
          <CodeScanner label="Scan the product barcode or asset tag" onCode={scan} />
        </RecordForm>
      )}
    </Modal>
  );
}
