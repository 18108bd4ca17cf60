// The customer and supplier form: its fields, its values for an existing contact, and what
// `party.save` receives.

import type { Row } from '../../gateway/actions';
import type { PartySave } from '../../gateway/catalogActions';
import { labelOptions } from '../../lib/labels';
import { textField } from '../../lib/records';
import { initialValues, type Field, type FormValues } from '../../widgets/RecordForm';

export type ContactKind = PartySave['kind'];

export const CONTACT_FIELDS: readonly Field[] = [
  { name: 'name', label: 'Name', required: true },
  {
    name: 'customer_type',
    label: 'Contact type',
    type: labelOptions('contact_type', ['individual', 'business']),
    defaultValue: 'individual',
  },
  { name: 'phone', label: 'Phone' },
  { name: 'email', label: 'Email', type: 'email' },
  { name: 'address', label: 'Address', type: 'textarea', wide: true },
  { name: 'notes', label: 'Notes', type: 'textarea', wide: true },
  {
    name: 'allow_duplicate',
    label: 'Allow a duplicate after reviewing existing contacts',
    type: [
      { value: 'no', label: 'No' },
      { value: 'yes', label: 'Yes' },
    ],
    defaultValue: 'no',
    wide: true,
  },
];

/** The form's starting values: the contact's own, or the defaults for a new one. */
export function contactFormValues(contact: Row | undefined): FormValues {
  const values = initialValues(CONTACT_FIELDS);
  if (!contact) return values;
  for (const name of ['name', 'phone', 'email', 'address', 'notes']) {
    values[name] = textField(contact, name);
  }
  values.customer_type = textField(contact, 'customer_type') || 'individual';
  return values;
}

export function partyPayload(kind: ContactKind, id: string, values: FormValues): PartySave {
  return {
    id,
    kind,
    name: values.name,
    customer_type: values.customer_type,
    phone: values.phone,
    email: values.email,
    address: values.address,
    notes: values.notes,
    allow_duplicate: values.allow_duplicate === 'yes',
  };
}
