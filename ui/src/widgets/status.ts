import { anyLabel, label, type Vocabulary } from '../lib/labels';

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
  sent: 'green',
  failed: 'red',
  queued: 'amber',
};

export const statusTone = (status: string): StatusTone => TONES[status] ?? 'neutral';

/**
 * The words for a stored status ("checked_out" reads "Checked out") in the current language;
 * `vocabulary` settles a code that more than one list knows.
 */
export const statusText = (status: string, vocabulary?: Vocabulary, language?: string) =>
  vocabulary ? label(vocabulary, status, language) : anyLabel(status, language);
