import { useState } from 'react';
import type { BusinessSettings, Row } from '../../gateway/actions';
import { gateway } from '../../gateway/gateway';
import { textField } from '../../lib/records';
import { Modal } from '../../widgets/Modal';
import { RecordForm, type FormValues } from '../../widgets/RecordForm';
import { CustomerHistory } from './CustomerHistory';
import { CONTACT_FIELDS, contactFormValues, partyPayload, type ContactKind } from './contactForm';

interface ContactDialogProps {
  kind: ContactKind;
  /** The contact being edited; none for a new one. */
  contact?: Row;
  /** Roles that may not save this kind see the contact without the form. */
  canSave: boolean;
  settings: BusinessSettings;
  onClose: () => void;
  /** Called with the saved contact's id. */
  onSaved: (id: string) => void;
  onOpenBooking: (id: string) => void;
}

/** Add or edit a customer or supplier; an existing customer's account history sits below. */
export function ContactDialog({
  kind,
  contact,
  canSave,
  settings,
  onClose,
  onSaved,
  onOpenBooking,
}: ContactDialogProps) {
  const [values, setValues] = useState<FormValues>(() => contactFormValues(contact));
  const id = textField(contact, 'id');

  const save = async (entered: FormValues) => {
    const saved = await gateway.execute('party.save', partyPayload(kind, id, entered));
    onSaved(saved.id);
  };

  const title = canSave ? `${contact ? 'Edit' : 'Add'} ${kind}` : textField(contact, 'name');
  return (
    <Modal title={title} onClose={onClose} size="large" testId="contact-dialog">
      {canSave ? (
        <RecordForm
          fields={CONTACT_FIELDS}
          values={values}
          onChange={setValues}
          submitLabel={`Save ${kind}`}
          onSubmit={save}
          onCancel={onClose}
        />
      ) : (
        <dl className="contact-facts">
          {CONTACT_FIELDS.filter((field) => field.name !== 'allow_duplicate').map((field) => (
            <div key={field.name}>
              <dt>{field.label}</dt>
              <dd>{textField(contact, field.name) || '—'}</dd>
            </div>
          ))}
        </dl>
      )}
      {kind === 'customer' && contact && (
        <CustomerHistory id={id} settings={settings} onOpenBooking={onOpenBooking} />
      )}
    </Modal>
  );
}
