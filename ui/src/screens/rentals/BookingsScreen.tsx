import { CalendarDays, Download, List } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState } from 'react';
import type { Row } from '../../gateway/actions';
import { formatMoney } from '../../lib/amount';
import { formatDateTime } from '../../lib/datetime';
import { textField } from '../../lib/records';
import { canWorkBookings } from '../../lib/roles';
import { useI18n } from '../../lib/useI18n';
import { usePageCommand } from '../../shell/pageCommands';
import { RecordTable, type Column } from '../../widgets/RecordTable';
import { StatusBadge } from '../../widgets/StatusBadge';
import { currencyOf, type ScreenProps } from '../shared/screenProps';
import { loadSectionRows, useCsvExport, useSectionPages } from '../shared/sectionRows';
import { AgendaView } from './AgendaView';
import { NewReservationButton } from './NewReservationDialog';
import { RentalDetailsDialog } from './RentalDetailsDialog';

type View = 'list' | 'calendar';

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
export function BookingsScreen({ section, user, settings, refresh, refreshAll }: ScreenProps) {
  const { t } = useI18n();
  const source = useSectionPages(section);
  const exportCsv = useCsvExport();
  const [view, setView] = useState<View>('list');
  const [openId, setOpenId] = useState<string | null>(null);
  const currency = currencyOf(settings);

  const canCreate =
    canWorkBookings(user.role) && (section.key === 'Reservations' || section.key === 'Rentals');

  // The shell turns Alt+V into this event; each press switches once.
  useEffect(() => {
    const toggle = () => setView((current) => (current === 'list' ? 'calendar' : 'list'));
    window.addEventListener('toggle-view', toggle);
    return () => window.removeEventListener('toggle-view', toggle);
  }, []);

  usePageCommand('export', () => void exportCsv(section.key, loadSectionRows(section)));

  const columns = useMemo(() => bookingColumns(currency), [currency]);

  const openBooking = useCallback((row: Row) => setOpenId(textField(row, 'id')), []);

  return (
    <div className="screen">
      <div className="page-actions">
        <div className="view-switch" role="group" aria-label={t('View')}>
          <button
            type="button"
            className={`button${view === 'list' ? ' active' : ''}`}
            aria-pressed={view === 'list'}
            onClick={() => setView('list')}
            title="Alt+V"
          >
            <List size={15} aria-hidden /> {t('List')}
          </button>
          <button
            type="button"
            className={`button${view === 'calendar' ? ' active' : ''}`}
            aria-pressed={view === 'calendar'}
            onClick={() => setView('calendar')}
            title="Alt+V"
          >
            <CalendarDays size={15} aria-hidden /> {t('Calendar agenda')}
          </button>
        </div>
        {canCreate && <NewReservationButton onCreated={refreshAll} />}
      </div>
      <RecordTable
        source={source}
        refresh={refresh}
        columns={columns}
        onOpen={openBooking}
        emptyTitle={t('No reservations to display')}
        renderRows={
          view === 'calendar'
            ? (rows) => <AgendaView rows={rows} onOpen={openBooking} />
            : undefined
        }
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
      {openId && (
        <RentalDetailsDialog
          id={openId}
          settings={settings}
          onChanged={refreshAll}
          onClose={() => setOpenId(null)}
        />
      )}
    </div>
  );
}
