import { RotateCw } from 'lucide-react';
import { useI18n } from '../../lib/useI18n';
import { Alert } from '../../widgets/Alert';
import { Spinner } from '../../widgets/Spinner';

/** A list's load state: its failure with "Retry", or the spinner before the first answer. */
export function LoadState({
  error,
  waiting,
  onRetry,
}: {
  error: string;
  /** True until the first answer has arrived. */
  waiting: boolean;
  onRetry: () => void;
}) {
  const { t } = useI18n();
  return (
    <>
      {error && (
        <Alert
          action={
            <button type="button" className="button" onClick={onRetry}>
              <RotateCw size={15} aria-hidden /> {t('Retry')}
            </button>
          }
        >
          {error}
        </Alert>
      )}
      {waiting && !error && (
        <div className="card loading-card">
          <Spinner label={t('Loading local records…')} />
        </div>
      )}
    </>
  );
}
