import { Check, Minus } from 'lucide-react';
import { ROLES } from '../../lib/roles';
import { useI18n } from '../../lib/useI18n';

const AREAS = [
  'Bookings & Rentals',
  'Inventory Management',
  'Financial Reports',
  'Settings & Backups',
] as const;

// What each role may do, as the backend's fixed rule grants it.
const GRANTS: Record<(typeof AREAS)[number], readonly string[]> = {
  'Bookings & Rentals': ['administrator', 'owner', 'manager', 'staff'],
  'Inventory Management': ['administrator', 'owner', 'manager', 'inventory'],
  'Financial Reports': ['administrator', 'owner', 'manager', 'accountant', 'auditor'],
  'Settings & Backups': ['administrator', 'owner'],
};

export function PeopleTab() {
  const { t } = useI18n();
  return (
    <section className="card settings-card" data-testid="people-permissions">
      <h2>{t('People & permissions')}</h2>
      <div className="table-scroll">
        <table className="role-table">
          <thead>
            <tr>
              <th scope="col">{t('Role')}</th>
              {AREAS.map((area) => (
                <th key={area} scope="col">
                  {t(area)}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {ROLES.map((role) => (
              <tr key={role}>
                <th scope="row">{role}</th>
                {AREAS.map((area) => (
                  <td key={area}>
                    {GRANTS[area].includes(role) ? (
                      <Check size={16} className="grant-yes" aria-label={t('Allowed')} />
                    ) : (
                      <Minus size={16} className="grant-no" aria-label={t('Not allowed')} />
                    )}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </section>
  );
}
