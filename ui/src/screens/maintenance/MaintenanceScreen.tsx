import { useMemo, useState } from 'react';
import type { Row } from '../../gateway/actions';
import { formatMoney } from '../../lib/amount';
import { formatDateTime } from '../../lib/datetime';
import { textField } from '../../lib/records';
import { canWorkInventory } from '../../lib/roles';
import { useI18n } from '../../lib/useI18n';
import type { Column } from '../../widgets/RecordTable';
import { StatusBadge } from '../../widgets/StatusBadge';
import { useToasts } from '../../widgets/Toast';
import { CreateButton } from '../shared/CreateButton';
import { SectionTable } from '../shared/SectionTable';
import { currencyOf, type ScreenProps } from '../shared/screenProps';
import { CompleteMaintenanceDialog } from './CompleteMaintenanceDialog';
import { ScheduleMaintenanceDialog } from './ScheduleMaintenanceDialog';

type Dialog = { type: 'schedule' } | { type: 'complete'; job: Row };

export function MaintenanceScreen({ section, user, settings, refresh, refreshAll }: ScreenProps) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const currency = currencyOf(settings);
  const canWork = canWorkInventory(user.role);

  const columns = useMemo<Column[]>(
    () => [
      { key: 'product', label: 'Product' },
      { key: 'description', label: 'Service / issue' },
      { key: 'quantity', label: 'Qty', align: 'end' },
      {
        key: 'status',
        label: 'Status',
        render: (row) => <StatusBadge status={textField(row, 'status')} />,
      },
      {
        key: 'cost',
        label: 'Cost',
        align: 'end',
        render: (row) => formatMoney(row.cost, currency),
      },
      { key: 'opened_at', label: 'Opened', render: (row) => formatDateTime(row.opened_at) },
    ],
    [currency],
  );

  const done = (text: string) => {
    setDialog(null);
    refreshAll();
    notify(text);
  };

  return (
    <div className="screen">
      {canWork && (
        <div className="page-actions page-actions-end">
          <CreateButton
            label={t('Schedule maintenance')}
            onClick={() => setDialog({ type: 'schedule' })}
          />
        </div>
      )}
      <SectionTable
        section={section}
        refresh={refresh}
        columns={columns}
        onOpen={
          canWork
            ? (job) => textField(job, 'status') === 'open' && setDialog({ type: 'complete', job })
            : undefined
        }
      />
      {dialog?.type === 'schedule' && (
        <ScheduleMaintenanceDialog
          onClose={() => setDialog(null)}
          onScheduled={() => done('Maintenance scheduled')}
        />
      )}
      {dialog?.type === 'complete' && (
        <CompleteMaintenanceDialog
          job={dialog.job}
          onClose={() => setDialog(null)}
          onCompleted={() => done('Maintenance completed')}
        />
      )}
    </div>
  );
}
