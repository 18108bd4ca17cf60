import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { CheckCircle2, Info, TriangleAlert, X } from 'lucide-react';
import { useI18n } from '../lib/useI18n';

export type ToastTone = 'success' | 'error' | 'info';

/** A link-like button in the toast that undoes or changes what the toast reports. */
export interface ToastAction {
  label: string;
  run: () => void;
}

interface ToastItem {
  id: number;
  text: string;
  tone: ToastTone;
  action?: ToastAction;
}

export interface Notice {
  id: number;
  text: string;
  at: number;
}

interface ToastApi {
  /** Shows a toast for 6.5 s; confirmations are also kept among the notices. */
  notify(text: string, tone?: ToastTone, action?: ToastAction): void;
  notices: readonly Notice[];
  clearNotices(): void;
}

const TOAST_MS = 6500;
const NOTICE_LIMIT = 20;

const ToastContext = createContext<ToastApi | null>(null);

export function useToasts(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error('useToasts outside ToastProvider');
  return api;
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const { t } = useI18n();
  const [toasts, setToasts] = useState<ToastItem[]>([]);
  const [notices, setNotices] = useState<Notice[]>([]);
  const nextId = useRef(1);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  const dismiss = useCallback((id: number) => {
    setToasts((list) => list.filter((toast) => toast.id !== id));
  }, []);

  const notify = useCallback(
    (text: string, tone: ToastTone = 'success', action?: ToastAction) => {
      const id = nextId.current++;
      setToasts((list) => [...list, { id, text, tone, action }]);
      if (tone !== 'error') {
        setNotices((list) => [{ id, text, at: Date.now() }, ...list].slice(0, NOTICE_LIMIT));
      }
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        dismiss(id);
      }, TOAST_MS);
      timers.current.add(timer);
    },
    [dismiss],
  );

  const clearNotices = useCallback(() => {
    setNotices([]);
    setToasts([]);
  }, []);

  const api = useMemo(() => ({ notify, notices, clearNotices }), [notify, notices, clearNotices]);

  return (
    <ToastContext.Provider value={api}>
      {children}
      <div className="toast-stack" role="status" aria-live="polite">
        {toasts.map((toast) => (
          <div key={toast.id} className={`toast toast-${toast.tone}`}>
            {toast.tone === 'success' && <CheckCircle2 size={18} aria-hidden />}
            {toast.tone === 'error' && <TriangleAlert size={18} aria-hidden />}
            {toast.tone === 'info' && <Info size={18} aria-hidden />}
            <span className="toast-text">{toast.text}</span>
            {toast.action && (
              <button
                type="button"
                className="toast-action"
                onClick={() => {
                  toast.action?.run();
                  dismiss(toast.id);
                }}
              >
                {toast.action.label}
              </button>
            )}
            <button
              type="button"
              className="icon-button"
              onClick={() => dismiss(toast.id)}
              aria-label={t('Dismiss')}
            >
              <X size={16} />
            </button>
          </div>
        ))}
      </div>
    </ToastContext.Provider>
  );
}
