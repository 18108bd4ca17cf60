import { useState } from 'react';
import type { Row } from '../../gateway/actions';
import { textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import type { Column } from '../../widgets/RecordTable';
import { statusText } from '../../widgets/status';
import { StatusBadge } from '../../widgets/StatusBadge';
import { useToasts } from '../../widgets/Toast';
import { RentalDetailsDialog } from '../rentals/RentalDetailsDialog';
import { CreateButton } from '../shared/CreateButton';
import { SectionTable } from '../shared/SectionTable';
import type { ScreenProps } from '../shared/screenProps';
import { ContactDialog } from './ContactDialog';
import type { ContactKind } from './contactForm';

const CUSTOMER_COLUMNS: readonly Column[] = [
  { key: 'name', label: 'Customer' },
  { key: 'phone', label: 'Phone' },
  { key: 'email', label: 'Email' },
  {
    key: 'customer_type',
    label: 'Type',
    render: (row) => statusText(textField(row, 'customer_type'), 'contact_type'),
  },
  {
    key: 'status',
    label: 'Status',
    render: (row) => <StatusBadge status={textField(row, 'status')} />,
  },
];

const SUPPLIER_COLUMNS: readonly Column[] = [
  { key: 'name', label: 'Supplier' },
  { key: 'phone', label: 'Phone' },
  { key: 'email', label: 'Email' },
  { key: 'notes', label: 'Notes' },
];

type Dialog = { type: 'contact'; contact?: Row } | { type: 'booking'; id: string };

interface ContactsScreenProps extends ScreenProps {
  kind: ContactKind;
  /** Whether the signed-in role may create and save contacts of this kind. */
  canSave: boolean;
}

/** Customers or suppliers: the list, the contact form and, for customers, their account. */
export function ContactsScreen({
  kind,
  canSave,
  section,
  settings,
  refresh,
  refreshAll,
}: ContactsScreenProps) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const isCustomer = kind === 'customer';
  // Without the right to save, a supplier's row holds nothing the table does not show already.
  const opens = canSave || isCustomer;

  return (
    <div className="screen">
      {canSave && (
        <div className="page-actions page-actions-end">
          <CreateButton
            label={t(isCustomer ? 'Add customer' : 'Add supplier')}
            onClick={() => setDialog({ type: 'contact' })}
          />
        </div>
      )}
      <SectionTable
        section={section}
        refresh={refresh}
        columns={isCustomer ? CUSTOMER_COLUMNS : SUPPLIER_COLUMNS}
        onOpen={opens ? (contact) => setDialog({ type: 'contact', contact }) : undefined}
      />
      {dialog?.type === 'contact' && (
        <ContactDialog
          kind={kind}
          contact={dialog.contact}
          canSave={canSave}
          settings={settings}
          onClose={() => setDialog(null)}
          onSaved={() => {
            setDialog(null);
            refreshAll();
            notify(t('Record saved'));
          }}
          onOpenBooking={(id) => setDialog({ type: 'booking', id })}
        />
      )}
      {dialog?.type === 'booking' && (
        <RentalDetailsDialog
          id={dialog.id}
          settings={settings}
          onChanged={refreshAll}
          onClose={() => setDialog(null)}
        />
      )}
    </div>
  );
}
