import type { ReactNode } from 'react';
import { CalendarCheck, HardDrive, Package, ShieldCheck } from 'lucide-react';
import { useI18n } from '../lib/useI18n';
import { BrandMark } from './BrandMark';
import { LanguageSelect } from './LanguageSelect';
import { ThemeSwitch } from './ThemeSwitch';

/** The frame of the sign-in and first-run screens: top bar, illustration pane and a card. */
export function AuthLayout({ children, testId }: { children: ReactNode; testId?: string }) {
  const { t } = useI18n();
  return (
    <div className="auth-screen" data-testid={testId}>
      <header className="auth-top">
        <div className="auth-brand">
          <BrandMark size={26} />
          <strong>Korvel Rental</strong>
        </div>
        <div className="auth-controls">
          <LanguageSelect />
          <ThemeSwitch />
        </div>
      </header>
      <div className="auth-body">
        <aside className="auth-illustration" aria-hidden>
          <div className="illustration-inner">
            <p className="eyebrow light">{t('RENTAL MANAGER')}</p>
            <h2>{t('Every booking, asset and payment — on this computer.')}</h2>
            <div className="illustration-cards">
              <div className="mini-card">
                <CalendarCheck size={18} />
                <div>
                  <strong>{t('Reservations')}</strong>
                  <span>{t('Confirmed against live availability')}</span>
                </div>
              </div>
              <div className="mini-card">
                <Package size={18} />
                <div>
                  <strong>{t('Inventory')}</strong>
                  <span>{t('Counted stock and tagged assets')}</span>
                </div>
              </div>
              <div className="mini-card">
                <ShieldCheck size={18} />
                <div>
                  <strong>{t('Audit logs')}</strong>
                  <span>{t('Every change traceable')}</span>
                </div>
              </div>
              <div className="mini-card">
                <HardDrive size={18} />
                <div>
                  <strong>{t('Data & backups')}</strong>
                  <span>{t('Encrypted backups you control')}</span>
                </div>
              </div>
            </div>
          </div>
        </aside>
        <main className="auth-main">{children}</main>
      </div>
    </div>
  );
}
