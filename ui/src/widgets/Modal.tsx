import { useEffect, useId, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { X } from 'lucide-react';
import { useI18n } from '../lib/useI18n';

interface ModalProps {
  title: string;
  onClose: () => void;
  children: ReactNode;
  footer?: ReactNode;
  /** Extra width for forms with two columns. */
  size?: 'small' | 'medium' | 'large';
  /** False while work runs that must not be abandoned (Esc and the backdrop do nothing). */
  closable?: boolean;
  testId?: string;
}

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** What every open modal dialog answers to. */
export const MODAL = '[role="dialog"][aria-modal="true"]';

/** True while any modal dialog is open; page shortcuts stay quiet then. */
export const isDialogOpen = () => document.querySelector(MODAL) !== null;

/** The topmost open dialog, or null when the page itself is in front. */
export function frontDialog(): Element | null {
  const open = document.querySelectorAll(MODAL);
  return open.length > 0 ? open[open.length - 1] : null;
}

/** True when `element` lies inside the topmost open dialog: its keys are the ones that count. */
export const isInFrontDialog = (element: Element | null) => {
  const front = frontDialog();
  return front !== null && element !== null && front.contains(element);
};

export function Modal({
  title,
  onClose,
  children,
  footer,
  size = 'medium',
  closable = true,
  testId,
}: ModalProps) {
  const { t } = useI18n();
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  const closableRef = useRef(closable);
  useEffect(() => {
    closeRef.current = onClose;
    closableRef.current = closable;
  });

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    const first =
      panel.current?.querySelector<HTMLElement>('[data-autofocus]') ??
      panel.current?.querySelector<HTMLElement>(FOCUSABLE);
    (first ?? panel.current)?.focus();
    return () => previous?.focus?.();
  }, []);

  // Escape closes the topmost dialog wherever focus is, even when the element that had it (a
  // closed action box, say) is gone. Parts of a dialog that handle Escape themselves stop it.
  useEffect(() => {
    const onEscape = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || !closableRef.current) return;
      if (frontDialog() !== panel.current) return;
      event.preventDefault();
      closeRef.current();
    };
    window.addEventListener('keydown', onEscape);
    return () => window.removeEventListener('keydown', onEscape);
  }, []);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key !== 'Tab' || !panel.current) return;
    // Keep focus inside the dialog.
    const items = [...panel.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return createPortal(
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && closable) onClose();
      }}
    >
      <div
        ref={panel}
        className={`modal modal-${size}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={onKeyDown}
        data-testid={testId}
      >
        <header className="modal-header">
          <h2 id={titleId}>{title}</h2>
          {closable && (
            <button
              type="button"
              className="icon-button"
              onClick={onClose}
              aria-label={t('Close')}
              title={t('Close')}
            >
              <X size={18} />
            </button>
          )}
        </header>
        <div className="modal-body">{children}</div>
        {footer && <footer className="modal-footer">{footer}</footer>}
      </div>
    </div>,
    document.body,
  );
}
