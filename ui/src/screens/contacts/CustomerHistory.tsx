import { FileDown, FileSpreadsheet } from 'lucide-react';
import { useCallback, useMemo } from 'react';
import type { BusinessSettings } from '../../gateway/actions';
import { errorText, gateway } from '../../gateway/gateway';
import { row_report } from '../../documents/rowReport';
import { save_pdf } from '../../documents/savePdf';
import { formatMoney } from '../../lib/amount';
import { formatDateTime } from '../../lib/datetime';
import { textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import { useLoad } from '../../lib/useLoad';
import { Alert } from '../../widgets/Alert';
import { RecordTable, type Column } from '../../widgets/RecordTable';
import { Spinner } from '../../widgets/Spinner';
import { statusText } from '../../widgets/status';
import { StatusBadge } from '../../widgets/StatusBadge';
import { useToasts } from '../../widgets/Toast';
import { useCsvExport } from '../shared/sectionRows';
import { currencyOf } from '../shared/screenProps';

const STATEMENT_NAME = 'customer-statement';

interface CustomerHistoryProps {
  id: string;
  settings: BusinessSettings;
  onOpenBooking: (id: string) => void;
}

/** A customer's money across all bookings, their rentals and their ledger, with statements. */
export function CustomerHistory({ id, settings, onOpenBooking }: CustomerHistoryProps) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const exportCsv = useCsvExport();
  const load = useCallback(() => gateway.execute('customer.history', { id }), [id]);
  const history = useLoad(load);
  const currency = currencyOf(settings);

  const bookingColumns = useMemo<Column[]>(
    () => [
      { key: 'reference', label: 'Reference' },
      { key: 'start_at', label: 'Rental start', render: (row) => formatDateTime(row.start_at) },
      {
        key: 'status',
        label: 'Status',
        render: (row) => <StatusBadge status={textField(row, 'status')} />,
      },
      {
        key: 'total',
        label: 'Rental amount',
        align: 'end',
        render: (row) => formatMoney(row.total, currency),
      },
    ],
    [currency],
  );
  const ledgerColumns = useMemo<Column[]>(
    () => [
      { key: 'created_at', label: 'Recorded', render: (row) => formatDateTime(row.created_at) },
      { key: 'booking_reference', label: 'Booking' },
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
    ],
    [currency],
  );

  const statementPdf = async () => {
    if (!history.value) return;
    try {
      const title = textField(settings, 'business_name') || 'Korvel Rental';
      const pdf = await row_report(
        'Customer payment and deposit statement',
        history.value.ledger,
        title,
      );
      if (await save_pdf(pdf, STATEMENT_NAME)) notify(t('Export saved'));
    } catch (error) {
      notify(errorText(error), 'error');
    }
  };

  if (history.error) return <Alert>{history.error}</Alert>;
  if (!history.value) return <Spinner label="Loading customer history…" />;
  const { ledger, bookings, outstanding, held } = history.value;
  return (
    <section className="customer-history" data-testid="customer-history">
      <div className="details-summary">
        <div>
          <h3 className="details-heading">Customer account</h3>
          <p className="account-figures">
            <span>
              <strong data-testid="customer-outstanding">
                {formatMoney(outstanding, currency)}
              </strong>
              {' outstanding'}
            </span>
            <span>
              <strong data-testid="customer-held">{formatMoney(held, currency)}</strong>
              {' deposits held'}
            </span>
          </p>
        </div>
        <div className="button-row">
          <button
            type="button"
            className="button"
            onClick={() => void exportCsv(STATEMENT_NAME, ledger)}
          >
            <FileSpreadsheet size={15} aria-hidden /> Statement CSV
          </button>
          <button type="button" className="button" onClick={() => void statementPdf()}>
            <FileDown size={15} aria-hidden /> Statement PDF
          </button>
        </div>
      </div>
      <h3 className="details-heading">Rental history</h3>
      <RecordTable
        rows={bookings}
        columns={bookingColumns}
        onOpen={(row) => onOpenBooking(textField(row, 'id'))}
      />
      <h3 className="details-heading">Payments and deposits</h3>
      <RecordTable rows={ledger} columns={ledgerColumns} />
    </section>
  );
}
