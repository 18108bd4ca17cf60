import { MonitorSmartphone, Plus, Share2, Unplug } from 'lucide-react';
import { useCallback, useMemo, useState } from 'react';
import type { Row } from '../../gateway/actions';
import type { PairedDesk, SharingStatus } from '../../gateway/sharingActions';
import { errorText, gateway } from '../../gateway/gateway';
import { formatDateTime } from '../../lib/datetime';
import { deskOfHost } from '../../lib/deskOfHost';
import { textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import { useLoad } from '../../lib/useLoad';
import { Alert } from '../../widgets/Alert';
import { ConfirmDialog } from '../../widgets/ConfirmDialog';
import { Fingerprint } from '../../widgets/Fingerprint';
import { RecordTable, type Column } from '../../widgets/RecordTable';
import { useToasts } from '../../widgets/Toast';
import { LoadState } from '../shared/LoadState';
import { AddDeskDialog } from './AddDeskDialog';
import '../../styles/sharing.css';

/** The other computers that work in this workspace, and pairing a new one. */
export function DesksTab({ refresh }: { refresh: number }) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const load = useCallback(() => gateway.execute('sharing.status'), []);
  const status = useLoad(load, refresh);
  const { reload } = status;
  const [adding, setAdding] = useState(false);
  const [removing, setRemoving] = useState<PairedDesk | null>(null);
  const desk = deskOfHost();
  const [sharingError, setSharingError] = useState('');

  // Only the computer that keeps the workspace shares it; a desk works in a shared one.
  const share = async (start: boolean) => {
    setSharingError('');
    try {
      await gateway.share(start);
      notify(start ? t('This workspace is now shared') : t('This workspace is no longer shared'));
    } catch (failure) {
      setSharingError(errorText(failure));
    }
    await reload();
  };

  const columns = useMemo<Column[]>(
    () => [
      { key: 'name', label: t('Desk') },
      { key: 'paired_at', label: t('Paired'), render: (row) => formatDateTime(row.paired_at) },
      {
        key: 'last_seen',
        label: t('Last seen'),
        render: (row) => (row.last_seen ? formatDateTime(row.last_seen) : t('Not yet')),
      },
      {
        key: 'revoked_at',
        label: t('Status'),
        render: (row) =>
          row.revoked_at
            ? `${t('Removed on')} ${formatDateTime(row.revoked_at)}`
            : row.id === desk?.id
              ? t('This desk')
              : t('Active'),
      },
      {
        key: 'remove',
        label: '',
        sortable: false,
        // The desk a person works at is removed from another computer, never from itself.
        render: (row) =>
          row.revoked_at || row.id === desk?.id ? null : (
            <div className="desk-actions">
              <button
                type="button"
                className="button button-danger"
                onClick={() => setRemoving(row as PairedDesk)}
              >
                <Unplug size={15} aria-hidden /> {t('Remove')}
              </button>
            </div>
          ),
      },
    ],
    [t, desk],
  );

  return (
    <div className="settings-stack">
      {desk && (
        <Alert tone="info">
          {`${t('This computer is the desk')} “${desk.name}” ${t('of the workspace kept at')} ${desk.host}.`}
        </Alert>
      )}
      {sharingError && <Alert>{sharingError}</Alert>}
      <LoadState error={status.error} waiting={!status.value} onRetry={() => void reload()} />
      {status.value && (
        <Sharing
          status={status.value}
          columns={columns}
          onAdd={() => setAdding(true)}
          onShare={desk ? null : share}
        />
      )}
      {adding && (
        <AddDeskDialog
          onClose={() => {
            setAdding(false);
            void reload();
          }}
        />
      )}
      {removing && (
        <ConfirmDialog
          title={`${t('Remove desk')} “${removing.name}”`}
          message={t(
            'This desk can no longer reach the workspace, and whoever works there is signed out. To use that computer again, add it as a new desk.',
          )}
          confirmLabel={t('Remove desk')}
          onConfirm={async () => {
            await gateway.execute('sharing.revoke', { id: removing.id });
            setRemoving(null);
            notify(`${t('Desk removed')}: ${removing.name}`);
            await reload();
          }}
          onCancel={() => setRemoving(null)}
          testId="remove-desk-dialog"
        />
      )}
    </div>
  );
}

function Sharing({
  status,
  columns,
  onAdd,
  onShare,
}: {
  status: SharingStatus;
  columns: readonly Column[];
  onAdd: () => void;
  /** Null at a desk, which cannot share or stop sharing the host's workspace. */
  onShare: ((start: boolean) => Promise<void>) | null;
}) {
  const { t } = useI18n();
  if (!status.sharing) {
    return (
      <section className="card settings-card" data-testid="desks">
        <h2>
          <MonitorSmartphone size={18} aria-hidden /> {t('Desks')}
        </h2>
        <p>{t('This workspace is not shared.')}</p>
        <p className="muted">
          {t(
            'Sharing lets other computers on your network join this workspace as desks: the counter, the warehouse, the office. This computer then keeps the workspace for all of them and must stay on while they work. A computer without a window can keep it instead with',
          )}{' '}
          <code>korvel-rental host</code>.
        </p>
        {onShare && (
          <div className="button-row desks-add">
            <button
              type="button"
              className="button button-primary"
              onClick={() => void onShare(true)}
            >
              <Share2 size={15} aria-hidden /> {t('Share this workspace with other desks')}
            </button>
          </div>
        )}
      </section>
    );
  }
  return (
    <section className="card settings-card" data-testid="desks">
      <h2>
        <MonitorSmartphone size={18} aria-hidden /> {t('Desks')}
      </h2>
      <p className="muted">
        {t(
          'Computers paired with this workspace work in it as desks: every change they make is kept here, and every desk sees the others’ changes.',
        )}
      </p>
      <dl className="sharing-facts">
        <dt>{t('Address')}</dt>
        <dd className="sharing-address">{status.address}</dd>
        <dt>{t('Fingerprint')}</dt>
        <dd>{status.fingerprint && <Fingerprint value={status.fingerprint} />}</dd>
      </dl>
      <div className="button-row desks-add">
        <button type="button" className="button button-primary" onClick={onAdd}>
          <Plus size={15} aria-hidden /> {t('Add a desk')}
        </button>
        {onShare && (
          <button type="button" className="button" onClick={() => void onShare(false)}>
            <Unplug size={15} aria-hidden /> {t('Stop sharing')}
          </button>
        )}
      </div>
      <RecordTable
        rows={status.desks}
        columns={columns}
        rowKey={(row: Row) => textField(row, 'id')}
        emptyTitle={t('No desks yet')}
      />
    </section>
  );
}
