import { LogOut } from 'lucide-react';
import type { GoogleSignup } from '../../gateway/actions';
import { useI18n } from '../../lib/useI18n';
import { Avatar } from '../../widgets/Avatar';

export interface GoogleAccount {
  identity: GoogleSignup;
  onSignOut: () => void;
}

/** The Google identity held during set-up, with "Sign out" to start over. */
export function GoogleAccountBadge({ account }: { account: GoogleAccount }) {
  const { t } = useI18n();
  const { identity } = account;
  return (
    <div className="google-account">
      <Avatar name={identity.name} email={identity.email} picture={identity.picture} size={28} />
      <div>
        <strong>{identity.name || identity.email}</strong>
        <span>{identity.email}</span>
      </div>
      <button type="button" className="button button-ghost" onClick={account.onSignOut}>
        <LogOut size={14} aria-hidden /> {t('Sign out')}
      </button>
    </div>
  );
}
