import { CalendarDays, ClipboardList, Download, List } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { usePageCommand } from '../../frame/pageCommands';
import type { Row } from '../../gateway/actions';
import { formatMoney } from '../../lib/amount';
import { formatDateTime } from '../../lib/datetime';
import { textField } from '../../lib/records';
import { canWorkBookings } from '../../lib/roles';
import { useI18n } from '../../lib/useI18n';
import { RecordTable, type Column } from '../../widgets/RecordTable';
import { StatusBadge } from '../../widgets/StatusBadge';
import { currencyOf, type ScreenProps } from '../shared/screenProps';
import { loadSectionRows, useCsvExport, useSectionPages } from '../shared/sectionRows';
import { AgendaView } from './AgendaView';
import { DaySheetView, type DetailsOperation } from './DaySheetView';
import { NewReservationButton } from './NewReservationDialog';
import { RentalDetailsDialog } from './RentalDetailsDialog';

type View = 'list' | 'calendar' | 'daysheet';

const VIEWS: ReadonlyArray<[View, string, typeof List]> = [
  ['list', 'List', List],
  ['calendar', 'Calendar agenda', CalendarDays],
  ['daysheet', 'Day sheet', ClipboardList],
];

/** A booking opened from the list, the agenda or the day sheet, maybe straight into a step. */
interface Opened {
  id: string;
  operation?: DetailsOperation;
}

/** A booking list's columns, as every section and the overview's recent rows show them. */
export function bookingColumns(currency: string): Column[] {
  return [
    { key: 'reference', label: 'Reference' },
    { key: 'customer', label: 'Customer' },
    { key: 'start_at', label: 'Collection', render: (row) => formatDateTime(row.start_at) },
    { key: 'end_at', label: 'Due back', render: (row) => formatDateTime(row.end_at) },
    {
      key: 'status',
      label: 'Status',
      render: (row) => <StatusBadge status={textField(row, 'status')} />,
    },
    {
      key: 'total',
      label: 'Rental total',
      align: 'end',
      render: (row) => formatMoney(row.total, currency),
    },
  ];
}

/** Reservations, Rentals, Returns and Invoices: one booking list with its agenda and dialogs. */
export function BookingsScreen({
  section,
  user,
  settings,
  refresh,
  refreshAll,
  intent,
}: ScreenProps) {
  const { t } = useI18n();
  const source = useSectionPages(section);
  const exportCsv = useCsvExport();
  const [view, setView] = useState<View>(intent?.view ?? 'list');
  const [opened, setOpened] = useState<Opened | null>(null);
  const currency = currencyOf(settings);

  const canCreate =
    canWorkBookings(user.role) && (section.key === 'Reservations' || section.key === 'Rentals');

  // The shell turns Alt+V into this event; each press switches between the list and the
  // calendar once, and from the day sheet back to the list.
  useEffect(() => {
    const toggle = () => setView((current) => (current === 'list' ? 'calendar' : 'list'));
    window.addEventListener('toggle-view', toggle);
    return () => window.removeEventListener('toggle-view', toggle);
  }, []);

  usePageCommand('export', () => void exportCsv(section.key, loadSectionRows(section)));

  const columns = useMemo(() => bookingColumns(currency), [currency]);

  const openBooking = useCallback((row: Row) => setOpened({ id: textField(row, 'id') }), []);

  return (
    <div className="screen">
      <div className="page-actions">
        <div className="view-switch" role="group" aria-label={t('View')}>
          {VIEWS.map(([key, label, Icon]) => (
            <button
              key={key}
              type="button"
              className={`button${view === key ? ' active' : ''}`}
              aria-pressed={view === key}
              onClick={() => setView(key)}
              title={key === 'daysheet' ? undefined : 'Alt+V'}
              data-testid={`view-${key}`}
            >
              <Icon size={15} aria-hidden /> {t(label)}
            </button>
          ))}
        </div>
        {canCreate && <NewReservationButton onCreated={refreshAll} />}
      </div>
      {view === 'list' && (
        <RecordTable
          source={source}
          refresh={refresh}
          columns={columns}
          onOpen={openBooking}
          emptyTitle={t('No reservations to display')}
          actions={(matching) => (
            <button
              type="button"
              className="button"
              onClick={() => void exportCsv('reservations', matching())}
            >
              <Download size={15} aria-hidden /> {t('Export CSV')}
            </button>
          )}
        />
      )}
      {view === 'calendar' && (
        <AgendaView statuses={section.list?.statuses} refresh={refresh} onOpen={openBooking} />
      )}
      {view === 'daysheet' && (
        <DaySheetView
          currency={currency}
          refresh={refresh}
          initialBucket={intent?.view === 'daysheet' ? intent.bucket : undefined}
          onOpen={(id, operation) => setOpened({ id, operation })}
        />
      )}
      {opened && (
        <RentalDetailsDialog
          key={opened.id}
          id={opened.id}
          initialOperation={opened.operation}
          settings={settings}
          onChanged={refreshAll}
          onClose={() => setOpened(null)}
        />
      )}
    </div>
  );
}
