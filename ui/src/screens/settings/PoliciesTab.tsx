import { useMemo, type ReactNode } from 'react';
import type { BusinessSettings } from '../../gateway/actions';
import { valueMeaning } from '../../lib/labels';
import { useI18n } from '../../lib/useI18n';
import { ChangedElsewhere } from '../../widgets/ChangedElsewhere';
import { RecordForm, type Field, type FormValues } from '../../widgets/RecordForm';
import { useToasts } from '../../widgets/Toast';
import { useFollowedForm } from '../../widgets/useFollowedForm';
import { formEdits, formValuesFrom, PRICING_TEXT_KEYS } from './settingsModel';
import type { SaveSettings } from './useSettingsSave';

const POLICY_FIELDS: Field[] = [
  {
    name: 'invoice_prefix',
    label: 'Document reference prefix',
    defaultValue: 'RNT',
    required: true,
  },
  { name: 'tax_bps', label: 'Tax rate in basis points (100 = 1%, 1800 = 18%)', type: 'number' },
  { name: 'late_daily', label: 'Late fee per item/day (minor units)', type: 'number' },
  {
    name: 'grace_minutes',
    label: 'Late return grace period (minutes)',
    type: 'number',
    defaultValue: '30',
  },
  {
    name: 'return_policy',
    label: 'Return policy (printed on customer agreements & invoices)',
    type: 'textarea',
    wide: true,
  },
  { name: 'deposit_policy', label: 'Deposit & bond policy', type: 'textarea', wide: true },
  {
    name: 'cancellation_policy',
    label: 'Cancellation & refund policy',
    type: 'textarea',
    wide: true,
  },
];

const DATE_HELP = 'A calendar date in the business time zone.';

const PRICING_FIELDS: Field[] = [
  { name: 'minimum_periods', label: 'Minimum billed periods', type: 'number', defaultValue: '1' },
  {
    name: 'custom_hours',
    label: 'Custom interval in hours',
    type: 'number',
    defaultValue: '24',
    help: 'Custom intervals use each product’s daily rate per custom period.',
  },
  {
    name: 'weekend_surcharge_bps',
    label: 'Weekend surcharge (basis points)',
    type: 'number',
    defaultValue: '0',
  },
  {
    name: 'season_surcharge_bps',
    label: 'Seasonal surcharge (basis points)',
    type: 'number',
    defaultValue: '0',
  },
  { name: 'season_start', label: 'Season starts', type: 'date', help: DATE_HELP },
  { name: 'season_end', label: 'Season ends', type: 'date', help: DATE_HELP },
  {
    name: 'quantity_discount_threshold',
    label: 'Quantity discount from total units (0 = off)',
    type: 'number',
    defaultValue: '0',
  },
  {
    name: 'quantity_discount_bps',
    label: 'Quantity discount (basis points)',
    type: 'number',
    defaultValue: '0',
  },
  {
    name: 'long_term_threshold',
    label: 'Long-term discount from periods (0 = off)',
    type: 'number',
    defaultValue: '0',
  },
  {
    name: 'long_term_discount_bps',
    label: 'Long-term discount (basis points)',
    type: 'number',
    defaultValue: '0',
  },
  { name: 'coupon_code', label: 'Active coupon code' },
  {
    name: 'coupon_discount_bps',
    label: 'Coupon discount (basis points)',
    type: 'number',
    defaultValue: '0',
  },
  {
    name: 'special_customer_id',
    label: 'Special-rate customer ID',
    help: 'Copy the customer ID from a customer CSV export.',
  },
  {
    name: 'customer_discount_bps',
    label: 'Special customer discount (basis points)',
    type: 'number',
    defaultValue: '0',
  },
];

const PRICING_NUMBERS = PRICING_FIELDS.map((field) => field.name).filter(
  (name) => !PRICING_TEXT_KEYS.includes(name),
);

// Rates are asked in basis points and the late fee in minor units, as they are stored; what the
// typed number means stands under it.
const unitOf = (name: string): 'bps' | 'minor' | null =>
  name.endsWith('_bps') ? 'bps' : name === 'late_daily' ? 'minor' : null;

interface PolicyCardProps {
  title: string;
  intro?: ReactNode;
  settings: BusinessSettings;
  fields: readonly Field[];
  save: (values: FormValues) => Promise<void>;
  saved: string;
  testId: string;
}

/** A settings card whose basis-point and minor-unit fields say what their number means. */
function PolicyCard({ title, intro, settings, fields, save, saved, testId }: PolicyCardProps) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const stored = useMemo(() => formValuesFrom(settings, fields), [settings, fields]);
  const form = useFollowedForm(stored);
  const { values } = form;
  const currency = typeof settings.currency === 'string' ? settings.currency.trim() : 'LKR';
  const shown = fields.map((field) => {
    const unit = unitOf(field.name);
    const meaning = unit ? valueMeaning(unit, values[field.name] ?? '', currency) : '';
    return meaning ? { ...field, help: meaning } : field;
  });
  return (
    <section className="card settings-card" data-testid={testId}>
      <h2>{title}</h2>
      {intro}
      {form.changedElsewhere && <ChangedElsewhere onReload={form.reload} />}
      <RecordForm
        fields={shown}
        values={values}
        onChange={form.setValues}
        submitLabel={t('Save')}
        onSubmit={async (entered) => {
          await save(entered);
          form.saved(entered);
          notify(saved);
        }}
      />
    </section>
  );
}

export function PoliciesTab({
  settings,
  save,
}: {
  settings: BusinessSettings;
  save: SaveSettings;
}) {
  const { t } = useI18n();

  return (
    <div className="settings-stack">
      <PolicyCard
        title={t('Rental policies & pricing')}
        settings={settings}
        fields={POLICY_FIELDS}
        save={save}
        saved={t('Rental policies & pricing saved')}
        testId="rental-policies"
      />
      <PolicyCard
        title={t('Pricing policies')}
        intro={
          <p className="muted">
            {t(
              '100 basis points = 1%. Weekend and seasonal rates use the rental’s start date in the business time zone and apply to every billed period. Discounts apply sequentially to rental charges. Existing reservations retain their agreed rules; extensions retain agreed rates and discounts.',
            )}
          </p>
        }
        settings={settings}
        fields={PRICING_FIELDS}
        save={(values) => save(formEdits(values, PRICING_NUMBERS))}
        saved={t('Pricing policies saved')}
        testId="pricing-policies"
      />
    </div>
  );
}
