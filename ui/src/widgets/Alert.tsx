import type { ReactNode } from 'react';
import { CircleAlert, Info } from 'lucide-react';

export function Alert({
  tone = 'error',
  children,
  action,
}: {
  tone?: 'error' | 'info';
  children: ReactNode;
  action?: ReactNode;
}) {
  return (
    <div className={`alert alert-${tone}`} role={tone === 'error' ? 'alert' : 'status'}>
      {tone === 'error' ? <CircleAlert size={18} aria-hidden /> : <Info size={18} aria-hidden />}
      <div className="alert-text">{children}</div>
      {action}
    </div>
  );
}
