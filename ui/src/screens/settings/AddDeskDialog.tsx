import { RotateCw } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { gateway } from '../../gateway/gateway';
import { formatPairingCode, validForText } from '../../lib/pairing';
import { useI18n } from '../../lib/useI18n';
import { useLoad } from '../../lib/useLoad';
import { Alert } from '../../widgets/Alert';
import { Fingerprint } from '../../widgets/Fingerprint';
import { Modal } from '../../widgets/Modal';
import { Spinner } from '../../widgets/Spinner';
import '../../styles/sharing.css';

const nowSeconds = () => Date.now() / 1000;

/** The seconds clock a countdown shows, ticking once a second while mounted. */
function useSecondsClock(): number {
  const [now, setNow] = useState(nowSeconds);
  useEffect(() => {
    const timer = setInterval(() => setNow(nowSeconds()), 1000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

/**
 * A one-time pairing code for a new desk, asked for as the dialog opens, with what the person at
 * the new desk compares before typing it: the host's address and its key's fingerprint.
 */
export function AddDeskDialog({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  const ask = useCallback(() => gateway.execute('sharing.add_desk'), []);
  const invitation = useLoad(ask);
  const now = useSecondsClock();
  const value = invitation.value;
  // The host's clock sets the expiry; this computer's clock counts down to it.
  const validFor = value ? validForText(value.expires_at, now) : null;

  return (
    <Modal
      title={t('Add a desk')}
      onClose={onClose}
      testId="add-desk-dialog"
      footer={
        <button type="button" className="button button-primary" onClick={onClose}>
          {t('Done')}
        </button>
      }
    >
      {invitation.error && <Alert>{invitation.error}</Alert>}
      {!value ? (
        !invitation.error && <Spinner label={t('Making a pairing code…')} />
      ) : (
        <>
          <dl className="sharing-facts">
            <dt>{t('Pairing code')}</dt>
            <dd>
              <p className="pairing-code" data-testid="pairing-code">
                {formatPairingCode(value.code)}
              </p>
              <p className="pairing-validity" role="timer" aria-live="off">
                {validFor ? `${t('valid for')} ${validFor}` : t('This code has expired.')}
              </p>
            </dd>
            <dt>{t('Address')}</dt>
            <dd className="sharing-address">{value.address}</dd>
            <dt>{t('Fingerprint')}</dt>
            <dd>
              <Fingerprint value={value.fingerprint} />
            </dd>
          </dl>
          {!validFor && (
            <button
              type="button"
              className="button"
              onClick={() => void invitation.reload()}
              disabled={invitation.loading}
            >
              <RotateCw size={15} aria-hidden /> {t('New code')}
            </button>
          )}
          <ol className="pairing-steps">
            <li>
              {t(
                'At the new desk, start Korvel Rental and choose “Join a workspace on this network”.',
              )}
            </li>
            <li>{t('Pick this computer from the list, or type the address above.')}</li>
            <li>
              {t(
                'Check that the fingerprint shown there is the same as the one here, group by group. If it is not, stop: another computer may be answering in this one’s place.',
              )}
            </li>
            <li>{t('Give the desk a name and type the pairing code.')}</li>
          </ol>
        </>
      )}
    </Modal>
  );
}
