import { useMemo, useState } from 'react';
import { formatMoney } from '../../lib/amount';
import { formatDateTime } from '../../lib/datetime';
import { textField } from '../../lib/records';
import { Alert } from '../../widgets/Alert';
import type { Column } from '../../widgets/RecordTable';
import { statusText } from '../../widgets/status';
import { StatusBadge } from '../../widgets/StatusBadge';
import { RentalDetailsDialog } from '../rentals/RentalDetailsDialog';
import { SectionTable } from '../shared/SectionTable';
import { currencyOf, type ScreenProps } from '../shared/screenProps';

/** The ledger across all bookings; each entry opens its rental, where money is recorded. */
export function PaymentsScreen({ section, settings, refresh, refreshAll }: ScreenProps) {
  const [bookingId, setBookingId] = useState<string | null>(null);
  const currency = currencyOf(settings);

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
      {
        key: 'method',
        label: 'Method',
        render: (row) => statusText(textField(row, 'method'), 'payment_method'),
      },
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
      <SectionTable
        section={section}
        refresh={refresh}
        columns={columns}
        onOpen={(row) => setBookingId(textField(row, 'booking_id'))}
      />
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
