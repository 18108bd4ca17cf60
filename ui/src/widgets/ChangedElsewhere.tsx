import { RotateCw } from 'lucide-react';
import { useI18n } from '../lib/useI18n';
import { Alert } from './Alert';

/**
 * Tells someone with unsaved edits that what they are editing changed at another desk. Their
 * edits stay until they choose Reload, which drops them and shows the record as it is now.
 */
export function ChangedElsewhere({ onReload }: { onReload: () => void }) {
  const { t } = useI18n();
  return (
    <Alert
      tone="info"
      action={
        <button type="button" className="button" onClick={onReload}>
          <RotateCw size={15} aria-hidden /> {t('Reload')}
        </button>
      }
    >
      <strong>{t('Changed at another desk')}</strong>{' '}
      <span>{t('Reload to see the changes; what you entered here is then discarded.')}</span>
    </Alert>
  );
}
