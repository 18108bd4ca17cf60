import { ArrowRight } from 'lucide-react';
import type { SectionName } from '../../lib/translations';
import { useI18n } from '../../lib/useI18n';

/** Quick ways into the sections of the workspace. */
export function OverviewScreen({
  sections,
  onOpen,
}: {
  sections: readonly SectionName[];
  onOpen: (key: SectionName) => void;
}) {
  const { t } = useI18n();
  if (sections.length === 0) return null;
  return (
    <div className="tile-grid">
      {sections.map((key) => (
        <button key={key} type="button" className="tile card" onClick={() => onOpen(key)}>
          <span className="tile-title">
            {t(key)} <ArrowRight size={15} aria-hidden />
          </span>
          <span className="tile-text">{t(`desc.${key}`)}</span>
        </button>
      ))}
    </div>
  );
}
