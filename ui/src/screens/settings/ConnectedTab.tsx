import { WifiOff } from 'lucide-react';
import { useI18n } from '../../lib/useI18n';
import { LinkGoogleAccount } from '../account/LinkGoogleAccount';

const LINES: Array<[string, string]> = [
  ['Storage engine', 'SQLite 3 (WAL mode enabled)'],
  ['Encryption standard', 'Argon2id + ChaCha20-Poly1305'],
  ['Document rendering', 'PDF documents made on this computer'],
  ['Barcode peripheral', 'HID USB Keyboard Emulation Scanner (Ready)'],
];

export function ConnectedTab() {
  const { t } = useI18n();
  return (
    <div className="settings-stack">
      <section className="card settings-card" data-testid="connected-services">
        <h2>
          <WifiOff size={18} aria-hidden /> {t('Offline workspace')}
        </h2>
        <p>
          {t(
            'Korvel Rental runs 100% offline. No connection to cloud servers is required to create bookings or generate receipts.',
          )}
        </p>
        <dl className="service-lines">
          {LINES.map(([name, value]) => (
            <div key={name}>
              <dt>{t(name)}</dt>
              <dd>{t(value)}</dd>
            </div>
          ))}
        </dl>
      </section>
      <LinkGoogleAccount />
    </div>
  );
}
