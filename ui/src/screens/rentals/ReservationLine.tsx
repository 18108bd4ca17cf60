import { Trash2 } from 'lucide-react';
import { useCallback, useMemo } from 'react';
import type { RateInterval, Row } from '../../gateway/actions';
import { textField } from '../../lib/records';
import { useLoad } from '../../lib/useLoad';
import { FieldFrame } from '../../widgets/FieldFrame';
import { SearchPicker, type PickerChoice } from '../../widgets/SearchPicker';
import type { LineDraft } from './bookingRules';
import { LineStockNote } from './ReservationPreview';
import type { LineStock } from './reservationPreviewModel';
import { assetsOf, productPage } from './reservationRecords';

const INTERVALS: readonly RateInterval[] = ['hourly', 'daily', 'weekly', 'monthly', 'custom'];

/** A product as a reservation line names it: "name · SKU". */
export const productLabel = (product: Row) =>
  `${textField(product, 'name')} · ${textField(product, 'sku')}`;

const productChoice = (product: Row): PickerChoice => ({
  id: textField(product, 'id'),
  label: productLabel(product),
  detail: textField(product, 'category'),
});

interface ReservationLineProps {
  line: LineDraft;
  /** The line's product, once the form has read it. */
  product: Row | undefined;
  /** The line against the stock over the reservation's dates; null while unknown. */
  stock: LineStock | null;
  removable: boolean;
  /** Another product was picked for the line. */
  onProduct: (product: Row) => void;
  onChange: (line: LineDraft) => void;
  onRemove: () => void;
}

/** One rental item: its product, then its asset or quantity, its rate and its free stock. */
export function ReservationLine({
  line,
  product,
  stock,
  removable,
  onProduct,
  onChange,
  onRemove,
}: ReservationLineProps) {
  // Until the product is read, a line holding an asset is one of a serialized product.
  const serialized = product
    ? textField(product, 'tracking') === 'serialized'
    : line.asset_id !== '';

  return (
    <div
      className="line-row"
      data-testid="reservation-line"
      onKeyDown={(event) => {
        // Enter in a line's fields must not save the half-built reservation.
        if (event.key === 'Enter' && !event.ctrlKey) event.preventDefault();
      }}
    >
      <SearchPicker
        label="Product"
        placeholder="Find rental stock"
        chosen={product ? productLabel(product) : ''}
        search={productPage}
        describe={productChoice}
        onPick={onProduct}
      />
      {serialized ? (
        <AssetSelect line={line} onChange={onChange} />
      ) : (
        <FieldFrame label="Quantity">
          <input
            type="number"
            min={1}
            step={1}
            value={line.quantity}
            onChange={(event) =>
              onChange({
                ...line,
                quantity: Math.max(1, Math.trunc(Number(event.target.value)) || 1),
              })
            }
          />
        </FieldFrame>
      )}
      <FieldFrame label="Rate">
        <select
          value={line.interval}
          onChange={(event) => onChange({ ...line, interval: event.target.value as RateInterval })}
        >
          {INTERVALS.map((interval) => (
            <option key={interval} value={interval}>
              {interval}
            </option>
          ))}
        </select>
      </FieldFrame>
      <button
        type="button"
        className="icon-button line-remove"
        disabled={!removable}
        onClick={onRemove}
        aria-label="Remove item"
        title="Remove item"
      >
        <Trash2 size={16} />
      </button>
      {stock && <LineStockNote stock={stock} />}
    </div>
  );
}

/** The free assets of the line's product by tag, read for that product alone. */
function AssetSelect({ line, onChange }: Pick<ReservationLineProps, 'line' | 'onChange'>) {
  const load = useCallback(() => assetsOf(line.product_id), [line.product_id]);
  const assets = useLoad(load);
  // An edited line keeps showing its own asset, whatever its state now.
  const offered = useMemo(
    () =>
      (assets.value ?? []).filter(
        (asset) =>
          textField(asset, 'status') === 'available' || textField(asset, 'id') === line.asset_id,
      ),
    [assets.value, line.asset_id],
  );
  return (
    <FieldFrame label="Asset">
      <select
        value={line.asset_id}
        onChange={(event) => onChange({ ...line, asset_id: event.target.value })}
      >
        <option value="">{assets.error || 'Select…'}</option>
        {offered.map((asset) => (
          <option key={textField(asset, 'id')} value={textField(asset, 'id')}>
            {textField(asset, 'tag')}
          </option>
        ))}
      </select>
    </FieldFrame>
  );
}
