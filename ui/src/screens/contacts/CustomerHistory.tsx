import { FileDown, FileSpreadsheet, Printer } from 'lucide-react';
import { useMemo, useState } from 'react';
import type { BusinessSettings, ListFilter, PageSource } from '../../gateway/actions';
import { errorText, gateway } from '../../gateway/gateway';
import { printPdf } from '../../documents/print';
import { row_report } from '../../documents/rowReport';
import { save_pdf } from '../../documents/savePdf';
import { formatMoney } from '../../lib/amount';
import { formatDateTime } from '../../lib/datetime';
import { textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import { RecordTable, type Column } from '../../widgets/RecordTable';
import { Spinner } from '../../widgets/Spinner';
import { statusText } from '../../widgets/status';
import { StatusBadge } from '../../widgets/StatusBadge';
import { filterRows, sortRows } from '../../widgets/tableModel';
import { useToasts } from '../../widgets/Toast';
import { useCsvExport } from '../shared/sectionRows';
import { currencyOf } from '../shared/screenProps';

const STATEMENT_NAME = 'customer-statement';
const STATEMENT_TITLE = 'Customer payment and deposit statement';

type HistoryPart = 'bookings' | 'ledger';

interface AccountFigures {
  held: number;
  outstanding: number;
}

interface CustomerHistoryProps {
  id: string;
  settings: BusinessSettings;
  onOpenBooking: (id: string) => void;
}

/** Every row of one part of the customer's history, for the statements and actions on all. */
async function wholePart(id: string, part: HistoryPart) {
  return (await gateway.execute('customer.history', { id }))[part];
}

/**
 * One part of the history read a page at a time; each page also brings the account's sums over
 * every booking, which go to `onFigures`.
 */
function historySource(
  id: string,
  part: HistoryPart,
  onFigures: (figures: AccountFigures) => void,
): PageSource {
  return {
    page: async (request) => {
      const page = await gateway.execute('customer.history', { ...request, id, part });
      onFigures({ held: page.held, outstanding: page.outstanding });
      return page;
    },
    matching: async ({ search = '', sort, descending = false }: ListFilter) =>
      sortRows(
        filterRows(await wholePart(id, part), search),
        sort ? { column: sort, descending } : null,
      ),
  };
}

/** A customer's money across all bookings, their rentals and their ledger, with statements. */
export function CustomerHistory({ id, settings, onOpenBooking }: CustomerHistoryProps) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const exportCsv = useCsvExport();
  const currency = currencyOf(settings);
  const [figures, setFigures] = useState<AccountFigures | null>(null);
  const bookings = useMemo(() => historySource(id, 'bookings', setFigures), [id]);
  const ledger = useMemo(() => historySource(id, 'ledger', setFigures), [id]);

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

  // The statements hold every ledger row, not the page on screen.
  const statement = async () => {
    const title = textField(settings, 'business_name') || 'Korvel Rental';
    const rows = await wholePart(id, 'ledger');
    return row_report(STATEMENT_TITLE, rows, title);
  };
  const statementPdf = async () => {
    try {
      if (await save_pdf(await statement(), STATEMENT_NAME)) notify(t('Export saved'));
    } catch (error) {
      notify(errorText(error), 'error');
    }
  };
  const printStatement = async () => {
    try {
      await printPdf(await statement(), STATEMENT_TITLE);
    } catch (error) {
      notify(errorText(error), 'error');
    }
  };

  return (
    <section className="customer-history" data-testid="customer-history">
      <div className="details-summary">
        <div>
          <h3 className="details-heading">Customer account</h3>
          {figures ? (
            <p className="account-figures">
              <span>
                <strong data-testid="customer-outstanding">
                  {formatMoney(figures.outstanding, currency)}
                </strong>
                {' outstanding'}
              </span>
              <span>
                <strong data-testid="customer-held">{formatMoney(figures.held, currency)}</strong>
                {' deposits held'}
              </span>
            </p>
          ) : (
            <Spinner label="Loading customer history…" />
          )}
        </div>
        <div className="button-row">
          <button
            type="button"
            className="button"
            onClick={() => void exportCsv(STATEMENT_NAME, wholePart(id, 'ledger'))}
          >
            <FileSpreadsheet size={15} aria-hidden /> Statement CSV
          </button>
          <button type="button" className="button" onClick={() => void statementPdf()}>
            <FileDown size={15} aria-hidden /> Statement PDF
          </button>
          <button type="button" className="button" onClick={() => void printStatement()}>
            <Printer size={15} aria-hidden /> Print
          </button>
        </div>
      </div>
      <h3 className="details-heading">Rental history</h3>
      <RecordTable
        source={bookings}
        columns={bookingColumns}
        onOpen={(row) => onOpenBooking(textField(row, 'id'))}
      />
      <h3 className="details-heading">Payments and deposits</h3>
      <RecordTable source={ledger} columns={ledgerColumns} />
    </section>
  );
}
