export type StatusTone = 'green' | 'red' | 'amber' | 'neutral';

const TONES: Record<string, StatusTone> = {
  completed: 'green',
  active: 'green',
  available: 'green',
  payment: 'green',
  cancelled: 'red',
  overdue: 'red',
  refund: 'red',
  lost: 'red',
  checked_out: 'amber',
  partial: 'amber',
  maintenance: 'amber',
  open: 'amber',
};

export const statusTone = (status: string): StatusTone => TONES[status] ?? 'neutral';

/** "checked_out" reads as "checked out". */
export const statusText = (status: string) => status.replaceAll('_', ' ');
