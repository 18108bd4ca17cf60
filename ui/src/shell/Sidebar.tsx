import {
  BarChart3,
  CalendarCheck,
  CalendarClock,
  ChartGantt,
  CreditCard,
  DatabaseBackup,
  FileText,
  LayoutDashboard,
  Lock,
  Mail,
  Package,
  RotateCcw,
  ScrollText,
  Settings,
  Truck,
  UserCog,
  Users,
  Wrench,
  type LucideIcon,
} from 'lucide-react';
import { shortcutLabel, type Section, type SectionKey } from '../frame/sections';
import type { BusinessSettings, SignedInUser } from '../gateway/actions';
import { useI18n } from '../lib/useI18n';
import { Avatar } from '../widgets/Avatar';
import { BrandMark } from '../widgets/BrandMark';
import { statusText } from '../widgets/status';

export const SECTION_ICONS: Record<SectionKey, LucideIcon> = {
  Dashboard: LayoutDashboard,
  Reservations: CalendarClock,
  Rentals: CalendarCheck,
  Planner: ChartGantt,
  Inventory: Package,
  Customers: Users,
  Suppliers: Truck,
  Returns: RotateCcw,
  Maintenance: Wrench,
  Payments: CreditCard,
  Invoices: FileText,
  Outbox: Mail,
  Reports: BarChart3,
  Employees: UserCog,
  Settings: Settings,
  'Audit logs': ScrollText,
  'Backup and restore': DatabaseBackup,
};

interface SidebarProps {
  sections: readonly Section[];
  page: SectionKey;
  onOpen: (key: SectionKey) => void;
  user: SignedInUser;
  settings: BusinessSettings;
  onLock: () => void;
  onAccount: () => void;
}

const businessName = (settings: BusinessSettings) => (settings.business_name ?? '').trim();

export function Sidebar({
  sections,
  page,
  onOpen,
  user,
  settings,
  onLock,
  onAccount,
}: SidebarProps) {
  const { t } = useI18n();
  const name = businessName(settings) || 'Korvel Rental';
  return (
    <aside className="sidebar">
      <div className="sidebar-brand">
        <BrandMark size={30} />
        <div>
          <strong>Korvel Rental</strong>
          <span>{t('RENTAL MANAGER')}</span>
        </div>
      </div>
      <div className="business-card">
        <span className="business-avatar" aria-hidden>
          {businessName(settings) ? [...name][0].toLocaleUpperCase() : 'K'}
        </span>
        <div className="business-text">
          <strong data-testid="business-name">{name}</strong>
          <span>
            {user.name} · <span className="role-text">{statusText(user.role, 'role')}</span>
          </span>
        </div>
      </div>
      <nav className="nav" aria-label={t('Workspace')} data-testid="section-nav">
        {sections.map((section) => {
          const Icon = SECTION_ICONS[section.key];
          return (
            <button
              key={section.key}
              type="button"
              className={`nav-item${section.key === page ? ' active' : ''}`}
              aria-current={section.key === page ? 'page' : undefined}
              onClick={() => onOpen(section.key)}
              title={`${t(section.key)} (${shortcutLabel(section)})`}
              data-section={section.key}
            >
              <Icon size={18} aria-hidden />
              <span>{t(section.key)}</span>
            </button>
          );
        })}
      </nav>
      <div className="account-row">
        <button
          type="button"
          className="account-open"
          onClick={onAccount}
          title={t('My account')}
          data-testid="open-my-account"
        >
          <Avatar name={user.name} email={user.email} picture={user.picture} size={34} />
          <span className="account-text">
            <strong>{user.name}</strong>
            <span className="role-text">{statusText(user.role, 'role')}</span>
          </span>
        </button>
        <button
          type="button"
          className="icon-button"
          onClick={onLock}
          aria-label={t('Lock and sign out of workspace')}
          title={`${t('Lock and sign out of workspace')} (Ctrl+L)`}
          data-testid="lock-button"
        >
          <Lock size={17} />
        </button>
      </div>
    </aside>
  );
}
