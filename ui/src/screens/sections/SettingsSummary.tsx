import type { BusinessSettings } from '../../gateway/actions';
import { formatMoney } from '../../lib/amount';
import { useI18n } from '../../lib/useI18n';
import { LinkGoogleAccount } from './LinkGoogleAccount';

/** The business settings in force, read-only. */
export function SettingsSummary({ settings }: { settings: BusinessSettings }) {
  const { t } = useI18n();
  const currency = typeof settings.currency === 'string' ? settings.currency : 'LKR';
  const text = (key: string) => {
    const value = settings[key];
    return value === undefined || value === null || value === '' ? '—' : String(value);
  };
  const rows: Array<[string, string]> = [
    ['Business name', text('business_name')],
    ['Address', text('address')],
    ['Phone', text('phone')],
    ['Email', text('email')],
    ['Country', text('country')],
    ['Currency', text('currency')],
    ['Business time zone', text('timezone')],
    ['Date format', text('date_format')],
    ['Tax rate (basis points)', text('tax_bps')],
    ['Late return grace period (minutes)', text('grace_minutes')],
    ['Late fee per item per day', formatMoney(settings.late_daily, currency)],
    ['Invoice prefix', text('invoice_prefix')],
    ['Opening hours', text('opening_hours')],
    ['Security deposit policy', text('deposit_policy')],
  ];
  return (
    <div className="screen">
      <section className="card settings-summary">
        <h2>{t('Workspace & branding')}</h2>
        <dl>
          {rows.map(([label, value]) => (
            <div key={label}>
              <dt>{t(label)}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
      </section>
      <LinkGoogleAccount />
    </div>
  );
}
