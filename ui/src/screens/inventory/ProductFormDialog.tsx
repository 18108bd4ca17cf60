import { useMemo } from 'react';
import type { Row } from '../../gateway/actions';
import { gateway } from '../../gateway/gateway';
import { lookupCode } from '../../lib/codes';
import { textField } from '../../lib/records';
import { ChangedElsewhere } from '../../widgets/ChangedElsewhere';
import { CodeScanner } from '../../widgets/CodeScanner';
import { Modal } from '../../widgets/Modal';
import { RecordForm, initialValues, type FormValues } from '../../widgets/RecordForm';
import { useFollowedForm } from '../../widgets/useFollowedForm';
import {
  assetDrafts,
  codeTakenElsewhere,
  editFormValues,
  productFields,
  productFormFields,
} from './inventoryRules';

const loadCodes = async () => {
  const [products, assets] = await Promise.all([
    gateway.execute('list', { kind: 'inventory' }),
    gateway.execute('list', { kind: 'assets' }),
  ]);
  return { products, assets };
};

interface ProductFormDialogProps {
  /** The product being edited; none for "Add product". */
  product?: Row;
  onClose: () => void;
  onSaved: () => void;
  /** A scanned code already belongs to this product: show it instead of adding a copy. */
  onOpenProduct: (product: Row) => void;
}

/** "Add product" and "Edit product": the product form with its code scanner. */
export function ProductFormDialog({
  product,
  onClose,
  onSaved,
  onOpenProduct,
}: ProductFormDialogProps) {
  const editing = product !== undefined;
  const fields = useMemo(() => productFormFields(editing ? 'edit' : 'add'), [editing]);
  // An edited product follows the list's copy, read again when it changes, until edited here.
  const record = useMemo(
    () => (product ? editFormValues(product) : initialValues(fields)),
    [product, fields],
  );
  const form = useFollowedForm(record);
  const { values, setValues } = form;
  const id = textField(product, 'id');
  const serialized = values.tracking === 'serialized';
  // Asset tags mean something only for serialized products; quantity products never show them.
  const shownFields = useMemo(
    () => (serialized ? fields : fields.filter((field) => field.name !== 'asset_tags')),
    [fields, serialized],
  );

  const scan = async (code: string) => {
    const { products, assets } = await loadCodes();
    if (editing) {
      if (codeTakenElsewhere(code, id, products, assets)) {
        throw new Error('This code is already assigned to another product or asset.');
      }
      setValues((current) => ({ ...current, barcode: code }));
      return;
    }
    const match = lookupCode(code, products, assets);
    if (match) {
      onOpenProduct(match.product);
      return;
    }
    setValues((current) => ({
      ...current,
      barcode: code,
      sku: current.sku.trim() === '' ? code : current.sku,
    }));
  };

  const save = async (entered: FormValues) => {
    if (editing) {
      await gateway.execute('product.update', { id, ...productFields(entered) });
    } else {
      await gateway.execute('product.create', {
        ...productFields(entered),
        tracking: entered.tracking === 'serialized' ? 'serialized' : 'quantity',
        quantity: Number(entered.quantity),
        assets: serialized ? assetDrafts(entered.asset_tags) : [],
      });
    }
    onSaved();
  };

  return (
    <Modal
      title={editing ? 'Edit product' : 'Add product'}
      onClose={onClose}
      size="large"
      testId="product-form"
    >
      {editing && form.changedElsewhere && <ChangedElsewhere onReload={form.reload} />}
      <RecordForm
        fields={shownFields}
        values={values}
        onChange={setValues}
        submitLabel={editing ? 'Save product' : 'Add product'}
        onSubmit={save}
        onCancel={onClose}
      >
        <CodeScanner label="Scan a barcode for this product" onCode={scan} />
      </RecordForm>
    </Modal>
  );
}
