// Previous / next page buttons under a paged table (Alt+← and Alt+→ are bound by the table).

import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useI18n } from '../lib/useI18n';

interface PagerProps {
  page: number;
  pages: number;
  turn: (step: number) => void;
}

export function Pager({ page, pages, turn }: PagerProps) {
  const { t } = useI18n();
  return (
    <div className="pager">
      <button
        type="button"
        className="icon-button"
        disabled={page <= 1}
        onClick={() => turn(-1)}
        aria-label={t('Previous page')}
        title={`${t('Previous page')} (Alt+←)`}
      >
        <ChevronLeft size={16} />
      </button>
      <button
        type="button"
        className="icon-button"
        disabled={page >= pages}
        onClick={() => turn(1)}
        aria-label={t('Next page')}
        title={`${t('Next page')} (Alt+→)`}
      >
        <ChevronRight size={16} />
      </button>
    </div>
  );
}
