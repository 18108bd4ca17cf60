import { Download } from 'lucide-react';
import { useMemo, useState } from 'react';
import { formatMoney } from '../../lib/amount';
import { formatDateTime } from '../../lib/datetime';
import { textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import { usePageCommand } from '../../shell/pageCommands';
import { Alert } from '../../widgets/Alert';
import { RecordTable, type Column } from '../../widgets/RecordTable';
import { StatusBadge } from '../../widgets/StatusBadge';
import { RentalDetailsDialog } from '../rentals/RentalDetailsDialog';
import { LoadState } from '../shared/LoadState';
import { currencyOf, type ScreenProps } from '../shared/screenProps';
import { useCsvExport, useSectionRows } from '../shared/sectionRows';

/** The ledger across all bookings; each entry opens its rental, where money is recorded. */
export function PaymentsScreen({ section, settings, refresh, refreshAll }: ScreenProps) {
  const { t } = useI18n();
  const records = useSectionRows(section, refresh);
  const exportCsv = useCsvExport();
  const [bookingId, setBookingId] = useState<string | null>(null);
  const rows = useMemo(() => records.value ?? [], [records.value]);
  const currency = currencyOf(settings);

  usePageCommand('export', () => void exportCsv(section.key, rows));

  const columns = useMemo<Column[]>(
    () => [
      { key: 'booking_reference', label: 'Booking' },
      { key: 'customer', label: 'Customer' },
      {
        key: 'kind',
        label: 'Entry',
        render: (row) => <StatusBadge status={textField(row, 'kind')} />,
      },
      {
        key: 'amount',
        label: 'Amount',
        align: 'end',
        render: (row) => formatMoney(row.amount, currency),
      },
      { key: 'method', label: 'Method' },
      { key: 'created_at', label: 'Recorded', render: (row) => formatDateTime(row.created_at) },
    ],
    [currency],
  );

  return (
    <div className="screen">
      <Alert tone="info">
        Card and bank entries record external payments only. Select a transaction to open its rental
        and record payments, refunds, or reversals.
      </Alert>
      <LoadState error={records.error} waiting={records.value === undefined} onRetry={refreshAll} />
      {records.value && (
        <RecordTable
          rows={rows}
          columns={columns}
          onOpen={(row) => setBookingId(textField(row, 'booking_id'))}
          actions={
            <button
              type="button"
              className="button"
              onClick={() => void exportCsv(section.key, rows)}
              title="Alt+E"
            >
              <Download size={15} aria-hidden /> {t('Export CSV')}
            </button>
          }
        />
      )}
      {bookingId && (
        <RentalDetailsDialog
          id={bookingId}
          settings={settings}
          onChanged={refreshAll}
          onClose={() => setBookingId(null)}
        />
      )}
    </div>
  );
}
