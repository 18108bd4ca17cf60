import { useLayoutEffect, useState } from 'react';
import { useI18n } from '../lib/useI18n';
import type { SectionKey } from './sections';
import type { TourStep } from './tourSteps';

interface GuidedTourProps {
  steps: readonly TourStep[];
  onOpenSection: (key: SectionKey) => void;
  onClose: () => void;
}

interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

/** A card beside the highlighted sidebar entry; clicking the highlight opens it and advances. */
export function GuidedTour({ steps, onOpenSection, onClose }: GuidedTourProps) {
  const { t } = useI18n();
  const [index, setIndex] = useState(0);
  const [box, setBox] = useState<Box | null>(null);
  const step = steps[index];
  const last = index === steps.length - 1;

  useLayoutEffect(() => {
    const place = () => {
      const target = document.querySelector(`[data-section="${CSS.escape(step.section)}"]`);
      const rect = target?.getBoundingClientRect();
      setBox(
        rect ? { top: rect.top, left: rect.left, width: rect.width, height: rect.height } : null,
      );
    };
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [step.section]);

  const next = () => (last ? onClose() : setIndex(index + 1));

  return (
    <div
      className="tour-layer"
      role="dialog"
      aria-modal="true"
      aria-label={t('Guide')}
      data-testid="guided-tour"
    >
      {box && (
        <button
          type="button"
          className="tour-highlight"
          style={{
            top: box.top - 4,
            left: box.left - 4,
            width: box.width + 8,
            height: box.height + 8,
          }}
          onClick={() => {
            onOpenSection(step.section);
            next();
          }}
          aria-label={t(step.section)}
        />
      )}
      <div
        className="tour-card"
        style={{
          top: Math.max(16, (box?.top ?? 120) - 24),
          left: (box ? box.left + box.width : 260) + 20,
        }}
      >
        <p className="eyebrow">
          {t('Step')} {index + 1} {t('of')} {steps.length}
        </p>
        <h3>{t(step.title)}</h3>
        <p>{t(step.text)}</p>
        <div className="tour-actions">
          <button type="button" className="link-button" onClick={onClose}>
            {t('Skip guide')}
          </button>
          <div className="button-row">
            {index > 0 && (
              <button type="button" className="button" onClick={() => setIndex(index - 1)}>
                {t('Back')}
              </button>
            )}
            <button type="button" className="button button-primary" onClick={next} data-autofocus>
              {last ? t('Finish') : t('Next')}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
