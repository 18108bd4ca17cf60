import { useMemo, useState } from 'react';
import { formatDateTime } from '../../lib/datetime';
import { label } from '../../lib/labels';
import { textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import type { Column } from '../../widgets/RecordTable';
import { StatusBadge } from '../../widgets/StatusBadge';
import { SectionTable } from '../shared/SectionTable';
import type { ScreenProps } from '../shared/screenProps';
import '../../styles/outbox.css';
import { MessageDialog } from './MessageDialog';
import { STATUS_FILTERS, statusesOf, type StatusFilter } from './outboxModel';

/** Messages to customers, newest first: what waits, what went, what failed and why. */
export function OutboxScreen({ section, refresh, refreshAll }: ScreenProps) {
  const { t, language } = useI18n();
  const [filter, setFilter] = useState<StatusFilter>('all');
  const [open, setOpen] = useState<string | null>(null);

  // The section's list kept to the chosen status; a new object reads the table afresh.
  const shown = useMemo(() => {
    const statuses = statusesOf(filter);
    return section.list ? { ...section, list: { ...section.list, statuses } } : section;
  }, [section, filter]);

  const columns = useMemo<Column[]>(
    () => [
      { key: 'created_at', label: t('Queued'), render: (row) => formatDateTime(row.created_at) },
      {
        key: 'status',
        label: t('Status'),
        render: (row) => (
          <StatusBadge status={textField(row, 'status')} vocabulary="notification_status" />
        ),
      },
      { key: 'recipient', label: t('To') },
      {
        key: 'subject',
        label: t('Subject'),
        render: (row) => {
          const kind = textField(row, 'kind');
          return (
            <span className="outbox-subject-cell">
              <span>{textField(row, 'subject')}</span>
              {kind && <span className="muted">{label('mail_kind', kind, language)}</span>}
            </span>
          );
        },
      },
      { key: 'attempts', label: t('Attempts'), align: 'end' },
      {
        key: 'last_error',
        label: t('Last error'),
        render: (row) => <span className="outbox-error-cell">{textField(row, 'last_error')}</span>,
      },
    ],
    [t, language],
  );

  return (
    <div className="screen" data-testid="outbox">
      <div className="segmented outbox-filter" role="group" aria-label={t('Status')}>
        {STATUS_FILTERS.map((choice) => (
          <button
            key={choice}
            type="button"
            aria-pressed={filter === choice}
            onClick={() => setFilter(choice)}
            data-testid={`outbox-filter-${choice}`}
          >
            {choice === 'all' ? t('All messages') : label('notification_status', choice, language)}
          </button>
        ))}
      </div>
      <SectionTable
        section={shown}
        refresh={refresh}
        columns={columns}
        onOpen={(row) => setOpen(textField(row, 'id'))}
        emptyTitle={t('No messages here')}
      />
      {open && <MessageDialog id={open} onChanged={refreshAll} onClose={() => setOpen(null)} />}
    </div>
  );
}
