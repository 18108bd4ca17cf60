import { useEffect, useRef, type ReactNode } from 'react';
import { useI18n } from '../lib/useI18n';
import { RecordForm, type Field, type FormValues } from './RecordForm';

interface ActionBoxProps {
  title: string;
  fields: readonly Field[];
  onConfirm: (values: FormValues) => Promise<void>;
  onCancel: () => void;
  /** Controlled values, for boxes whose fields are also filled from outside. */
  values?: FormValues;
  onChange?: (values: FormValues) => void;
  /** Shown above the fields, such as a code scanner. */
  children?: ReactNode;
  /** Shown under the fields: what confirming will do. */
  preview?: ReactNode;
  testId?: string;
}

/**
 * An audited operation's confirmation, shown in place: its form, "Confirm action" and
 * "Cancel action". Escape closes the box only, not the dialog around it; errors stay in the box.
 */
export function ActionBox({
  title,
  fields,
  onConfirm,
  onCancel,
  values,
  onChange,
  children,
  preview,
  testId,
}: ActionBoxProps) {
  const { t } = useI18n();
  const box = useRef<HTMLElement>(null);
  // The box opens where the user's next keystrokes belong; when it closes, focus goes back to
  // the dialog around it rather than to nowhere.
  useEffect(() => {
    const element = box.current;
    const dialog = element?.closest<HTMLElement>('[role="dialog"]');
    element?.querySelector<HTMLElement>('input, select, textarea, button[type="submit"]')?.focus();
    return () => {
      if (!document.activeElement || document.activeElement === document.body) dialog?.focus();
    };
  }, []);
  return (
    <section
      ref={box}
      className="action-box"
      data-testid={testId}
      aria-label={title}
      onKeyDown={(event) => {
        if (event.key !== 'Escape') return;
        event.stopPropagation();
        onCancel();
      }}
    >
      <h3>{title}</h3>
      <p className="muted">{t('This action will be recorded in the audit log.')}</p>
      <RecordForm
        fields={fields}
        submitLabel={t('Confirm action')}
        cancelLabel={t('Cancel action')}
        onSubmit={onConfirm}
        onCancel={onCancel}
        values={values}
        onChange={onChange}
        preview={preview}
      >
        {children}
      </RecordForm>
    </section>
  );
}
