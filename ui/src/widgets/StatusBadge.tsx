import type { Vocabulary } from '../lib/labels';
import { useI18n } from '../lib/useI18n';
import { statusText, statusTone } from './status';

/** A stored status as its coloured label; the code stays on the element for tests and styles. */
export function StatusBadge({ status, vocabulary }: { status: string; vocabulary?: Vocabulary }) {
  const { language } = useI18n();
  return (
    <span className={`badge badge-${statusTone(status)}`} data-status={status}>
      {statusText(status, vocabulary, language)}
    </span>
  );
}
