import { useLayoutEffect, useRef, useState } from 'react';
import type { SectionKey } from '../frame/sections';
import { useI18n } from '../lib/useI18n';
import { placeTourCard, type Placement, type Rect } from './tourPlacement';
import type { TourStep } from './tourSteps';

interface GuidedTourProps {
  steps: readonly TourStep[];
  onOpenSection: (key: SectionKey) => void;
  onClose: () => void;
}

/** The highlight's frame and glow reach this far beyond the element. */
const HALO = 8;

/** A card beside the highlighted sidebar entry; clicking the highlight opens it and advances. */
export function GuidedTour({ steps, onOpenSection, onClose }: GuidedTourProps) {
  const { t } = useI18n();
  const [index, setIndex] = useState(0);
  const [box, setBox] = useState<Rect | null>(null);
  const [placement, setPlacement] = useState<Placement | null>(null);
  const card = useRef<HTMLDivElement>(null);
  const step = steps[index];
  const last = index === steps.length - 1;

  // The card is measured as rendered (its text differs per step and language) and then placed
  // beside the highlight, never over it.
  useLayoutEffect(() => {
    const place = () => {
      const target = document.querySelector(`[data-section="${CSS.escape(step.section)}"]`);
      const rect = target?.getBoundingClientRect();
      const next = rect
        ? { top: rect.top, left: rect.left, width: rect.width, height: rect.height }
        : null;
      setBox(next);
      const size = card.current?.getBoundingClientRect();
      if (!size) return;
      const halo = next && {
        top: next.top - HALO,
        left: next.left - HALO,
        width: next.width + 2 * HALO,
        height: next.height + 2 * HALO,
      };
      setPlacement(
        halo
          ? placeTourCard(
              halo,
              { width: size.width, height: size.height },
              { width: window.innerWidth, height: window.innerHeight },
              document.documentElement.dir === 'rtl',
            )
          : null,
      );
    };
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [step.section, index]);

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
        ref={card}
        className="tour-card"
        data-side={placement?.side}
        style={placement ? { top: placement.top, left: placement.left } : { top: 120, left: 260 }}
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
