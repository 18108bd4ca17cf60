import type { ReactNode } from 'react';

interface FieldFrameProps {
  label: string;
  required?: boolean;
  wide?: boolean;
  help?: string;
  className?: string;
  /** The input, select or text area the label names. */
  children: ReactNode;
}

/** A labelled field for forms laid out by hand: the label, its required mark and help text. */
export function FieldFrame({ label, required, wide, help, className, children }: FieldFrameProps) {
  return (
    <label className={['field', wide && 'field-wide', className].filter(Boolean).join(' ')}>
      <span>
        {label}
        {required && <span className="required-mark"> *</span>}
      </span>
      {children}
      {help && <small className="field-help">{help}</small>}
    </label>
  );
}
