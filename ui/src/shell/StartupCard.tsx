import { useEffect, useState } from 'react';
import { BrandMark } from '../widgets/BrandMark';
import { useI18n } from '../lib/useI18n';

const STEPS: ReadonlyArray<[number, string]> = [
  [0, 'Starting your desktop workspace...'],
  [600, 'Connecting local SQLite database...'],
  [1250, 'Loading inventory & rental registers...'],
  [1850, 'Workspace ready.'],
];
const MIN_VISIBLE_MS = 2400;
const FADE_MS = 380;

/** The start-up card: at least 2.4 s, dismissible early by Enter, Escape, Space or a click. */
export function StartupCard({ onDone }: { onDone: () => void }) {
  const { t } = useI18n();
  const [step, setStep] = useState(0);
  const [leaving, setLeaving] = useState(false);

  useEffect(() => {
    const timers = STEPS.slice(1).map(([at], index) => setTimeout(() => setStep(index + 1), at));
    timers.push(setTimeout(() => setLeaving(true), MIN_VISIBLE_MS));
    const dismiss = (event: KeyboardEvent) => {
      if (event.key === 'Enter' || event.key === 'Escape' || event.key === ' ') {
        event.preventDefault();
        setLeaving(true);
      }
    };
    window.addEventListener('keydown', dismiss);
    return () => {
      timers.forEach(clearTimeout);
      window.removeEventListener('keydown', dismiss);
    };
  }, []);

  useEffect(() => {
    if (!leaving) return;
    const timer = setTimeout(onDone, FADE_MS);
    return () => clearTimeout(timer);
  }, [leaving, onDone]);

  return (
    <div
      className={`startup-overlay${leaving ? ' leaving' : ''}`}
      onClick={() => setLeaving(true)}
      data-testid="startup-card"
    >
      <div className="startup-card">
        <BrandMark size={56} />
        <h1>Korvel Rental</h1>
        <p className="startup-tagline">{t('Offline workspace')}</p>
        <div className="startup-progress" aria-hidden>
          <span style={{ width: `${((step + 1) / STEPS.length) * 100}%` }} />
        </div>
        <p className="startup-status" role="status">
          {t(STEPS[step][1])}
        </p>
      </div>
    </div>
  );
}
