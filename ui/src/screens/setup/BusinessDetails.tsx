import { ArrowRight } from 'lucide-react';
import { countryNames } from '../../lib/countries';
import { useI18n } from '../../lib/useI18n';
import { AuthLayout } from '../../widgets/AuthLayout';
import { GoogleAccountBadge, type GoogleAccount } from './GoogleAccountBadge';
import { detailsComplete, type SetupForm } from './setupModel';

interface BusinessDetailsProps {
  form: SetupForm;
  update: (change: Partial<SetupForm>) => void;
  account: GoogleAccount | null;
  onContinue: () => void;
}

export function BusinessDetails({ form, update, account, onContinue }: BusinessDetailsProps) {
  const { t } = useI18n();
  return (
    <AuthLayout testId="business-details">
      <div className="auth-card">
        {account && <GoogleAccountBadge account={account} />}
        <h1>{t('Your business details')}</h1>
        <p className="auth-lead">
          {t('Choose the name and contact details to use for your rental workspace.')}
        </p>
        {account && <p className="muted google-email">{account.identity.email}</p>}
        <form
          className="auth-form"
          onSubmit={(event) => {
            event.preventDefault();
            if (detailsComplete(form)) onContinue();
          }}
        >
          <label className="field">
            <span>
              {t('Owner name')} <span className="required-mark">*</span>
            </span>
            <input
              value={form.ownerName}
              onChange={(e) => update({ ownerName: e.target.value })}
              autoFocus
              data-testid="owner-name"
            />
          </label>
          <label className="field">
            <span>
              {t('Business name')} <span className="required-mark">*</span>
            </span>
            <input
              value={form.businessName}
              onChange={(e) => update({ businessName: e.target.value })}
              data-testid="business-name-input"
            />
          </label>
          <div className="field-pair">
            <label className="field">
              <span>{t('Country')}</span>
              <select value={form.country} onChange={(e) => update({ country: e.target.value })}>
                {countryNames().map((name) => (
                  <option key={name} value={name}>
                    {name}
                  </option>
                ))}
              </select>
            </label>
            <label className="field">
              <span>{t('Phone')}</span>
              <input
                type="tel"
                value={form.phone}
                onChange={(e) => update({ phone: e.target.value })}
              />
            </label>
          </div>
          <button
            type="submit"
            className="button button-primary button-block"
            disabled={!detailsComplete(form)}
            data-testid="details-continue"
          >
            {t('Continue to workspace setup')} <ArrowRight size={16} aria-hidden />
          </button>
        </form>
      </div>
    </AuthLayout>
  );
}
