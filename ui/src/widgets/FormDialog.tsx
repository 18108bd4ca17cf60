import type { ReactNode } from 'react';
import { Modal } from './Modal';
import { RecordForm, type Field, type FormValues } from './RecordForm';

interface FormDialogProps {
  title: string;
  fields: readonly Field[];
  submitLabel: string;
  onSubmit: (values: FormValues) => Promise<void>;
  onClose: () => void;
  /** A line of explanation above the form. */
  intro?: ReactNode;
  size?: 'small' | 'medium' | 'large';
  testId?: string;
}

/** A record form in a modal dialog; the dialog stays open while the form shows an error. */
export function FormDialog({
  title,
  fields,
  submitLabel,
  onSubmit,
  onClose,
  intro,
  size,
  testId,
}: FormDialogProps) {
  return (
    <Modal title={title} onClose={onClose} size={size} testId={testId}>
      {intro && <p className="dialog-intro">{intro}</p>}
      <RecordForm
        fields={fields}
        submitLabel={submitLabel}
        onSubmit={onSubmit}
        onCancel={onClose}
      />
    </Modal>
  );
}
