import type { SignedInUser } from '../../gateway/actions';
import { useI18n } from '../../lib/useI18n';
import { Avatar } from '../../widgets/Avatar';
import { Modal } from '../../widgets/Modal';
import { ChangePassword } from './ChangePassword';
import { LinkGoogleAccount } from './LinkGoogleAccount';
import '../../styles/desk.css';

/** What every signed-in user may change about their own account, whatever their role. */
export function MyAccountDialog({ user, onClose }: { user: SignedInUser; onClose: () => void }) {
  const { t } = useI18n();
  return (
    <Modal title={t('My account')} onClose={onClose} size="medium" testId="my-account">
      <div className="account-summary">
        <Avatar name={user.name} email={user.email} picture={user.picture} size={44} />
        <div>
          <strong>{user.name}</strong>
          <span className="muted">
            <span className="role-text">{user.role}</span>
            {user.email ? ` · ${user.email}` : ''}
          </span>
        </div>
      </div>
      <div className="settings-stack">
        <ChangePassword />
        <LinkGoogleAccount />
      </div>
    </Modal>
  );
}
