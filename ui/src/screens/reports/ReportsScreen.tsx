import { Download, FileText, Printer } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { exportRowsAsCsv } from '../../frame/exportRows';
import { usePageCommand } from '../../frame/pageCommands';
import type { Row } from '../../gateway/actions';
import type { ReportKind } from '../../gateway/adminActions';
import { errorText, gateway } from '../../gateway/gateway';
import { printPdf } from '../../documents/print';
import { row_report } from '../../documents/rowReport';
import { save_pdf } from '../../documents/savePdf';
import { businessClock } from '../../lib/datetime';
import { textField } from '../../lib/records';
import { useLoad } from '../../lib/useLoad';
import { useI18n } from '../../lib/useI18n';
import { Alert } from '../../widgets/Alert';
import { RecordTable, type Column } from '../../widgets/RecordTable';
import { Spinner } from '../../widgets/Spinner';
import { useToasts } from '../../widgets/Toast';
import type { ScreenProps } from '../shared/screenProps';
import { DateTimeInput } from '../../widgets/DateTimeInput';
import { defaultReportRange, periodBounds, type DateRange } from './period';
import {
  REPORT_NAMES,
  cellText,
  readableRows,
  reportColumns,
  reportSubtitle,
  type CellContext,
} from './reportLayout';

const KINDS: readonly ReportKind[] = [
  'revenue',
  'rentals',
  'availability',
  'valuation',
  'overdue',
  'balances',
  'statement',
  'deposits',
  'maintenance',
  'damage',
  'payments',
  'tax',
  'utilization',
];

interface Query {
  kind: ReportKind;
  range: DateRange;
  customer: string;
}

/** The tabular reports for a period, exported as CSV or a PDF row report. */
export function ReportsScreen({ settings, refresh }: ScreenProps) {
  const { t, language } = useI18n();
  const currency = typeof settings.currency === 'string' ? settings.currency.trim() : 'LKR';
  const { notify } = useToasts();
  const zone = typeof settings.timezone === 'string' ? settings.timezone : businessClock().timezone;
  const [query, setQuery] = useState<Query>(() => ({
    kind: 'revenue',
    range: defaultReportRange(zone),
    customer: '',
  }));
  const [exporting, setExporting] = useState(false);

  const loadReport = useCallback(
    () =>
      gateway.execute('report', {
        kind: query.kind,
        ...periodBounds(query.range, zone),
        customer_id: query.customer,
      }),
    [query, zone],
  );
  const report = useLoad(loadReport, refresh);
  // A failed report shows no rows at all, not the previous answer.
  const rows = useMemo(() => (report.error ? [] : (report.value ?? [])), [report]);

  const loadCustomers = useCallback(
    async () => (query.kind === 'statement' ? gateway.execute('list', { kind: 'customers' }) : []),
    [query.kind],
  );
  const customers = useLoad(loadCustomers);

  // The table and the PDF read the rows as a person would; the CSV keeps the stored values.
  const layout = useMemo(() => {
    const context: CellContext = { currency, language, rows };
    const shown = reportColumns(query.kind, rows);
    const columns: Column[] = shown.map((column) => ({
      key: column.key,
      label: t(column.name),
      align: column.numeric ? 'end' : undefined,
      render: (row: Row) => cellText(row, column, context),
    }));
    return { columns, printable: () => readableRows(rows, shown, context) };
  }, [currency, language, rows, query.kind, t]);

  // One export or print at a time; `confirmation` is the toast once it is done (printing has its
  // own).
  const exportWith = async (
    write: () => Promise<boolean>,
    confirmation = t('Export completed'),
  ) => {
    if (exporting) return;
    setExporting(true);
    try {
      if ((await write()) && confirmation) notify(confirmation);
    } catch (error) {
      notify(errorText(error), 'error');
    } finally {
      setExporting(false);
    }
  };

  const exportCsv = () => void exportWith(() => exportRowsAsCsv(query.kind, rows));
  const subtitle = reportSubtitle(query.kind, query.range);
  const reportPdf = () => {
    const title = (settings.business_name ?? '').trim() || 'Korvel Rental';
    return row_report(subtitle, layout.printable(), title);
  };
  const exportPdf = () => void exportWith(async () => save_pdf(await reportPdf(), query.kind));
  const printReport = () => void exportWith(async () => printPdf(await reportPdf(), subtitle), '');

  usePageCommand('export', exportCsv);

  // Ctrl+E, Ctrl+S and Ctrl+P export or print from anywhere on the page.
  const commands = useRef({ exportCsv, exportPdf, printReport });
  useEffect(() => {
    commands.current = { exportCsv, exportPdf, printReport };
  });
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!event.ctrlKey || event.altKey || event.shiftKey || event.metaKey) return;
      if (event.code === 'KeyE') commands.current.exportCsv();
      else if (event.code === 'KeyS') commands.current.exportPdf();
      else if (event.code === 'KeyP') commands.current.printReport();
      else return;
      event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const set = (change: Partial<Query>) => setQuery((current) => ({ ...current, ...change }));
  const setRange = (change: Partial<DateRange>) =>
    setQuery((current) => ({ ...current, range: { ...current.range, ...change } }));

  return (
    <div className="screen reports" data-testid="reports">
      <div className="card report-controls">
        <label className="field inline-field">
          <span>{t('Report')}</span>
          <select
            value={query.kind}
            onChange={(event) => set({ kind: event.target.value as ReportKind })}
            data-testid="report-kind"
          >
            {KINDS.map((kind) => (
              <option key={kind} value={kind}>
                {t(REPORT_NAMES[kind])}
              </option>
            ))}
          </select>
        </label>
        <label className="field inline-field">
          <span>{t('From')}</span>
          <DateTimeInput
            withTime={false}
            value={query.range.from}
            onChange={(from) => setRange({ from })}
            testId="report-from"
          />
        </label>
        <label className="field inline-field">
          <span>{t('Through')}</span>
          <DateTimeInput
            withTime={false}
            value={query.range.through}
            onChange={(through) => setRange({ through })}
            testId="report-through"
          />
        </label>
        {query.kind === 'statement' && (
          <label className="field inline-field">
            <span>{t('Customer')}</span>
            <select
              value={query.customer}
              onChange={(event) => set({ customer: event.target.value })}
              data-testid="report-customer"
            >
              <option value="">{t('Select a customer')}</option>
              {(customers.value ?? []).map((customer) => (
                <option key={textField(customer, 'id')} value={textField(customer, 'id')}>
                  {textField(customer, 'name')}
                </option>
              ))}
            </select>
          </label>
        )}
        <div className="report-buttons">
          <button
            type="button"
            className="button"
            onClick={exportCsv}
            disabled={exporting}
            title="Alt+E / Ctrl+E"
          >
            <Download size={15} aria-hidden /> {t('CSV')}
          </button>
          <button
            type="button"
            className="button"
            onClick={exportPdf}
            disabled={exporting}
            title="Ctrl+S"
          >
            <FileText size={15} aria-hidden /> {t('PDF')}
          </button>
          <button
            type="button"
            className="button"
            onClick={printReport}
            disabled={exporting}
            title="Ctrl+P"
          >
            <Printer size={15} aria-hidden /> {t('Print')}
          </button>
        </div>
      </div>
      <Alert tone="info">
        {`${t('Amounts are shown in')} ${currency}; ${t(
          'the CSV export carries integer minor units (100 = 1.00). Revenue uses net receipts; tax reports use booking charges. Revenue day groups use the business time zone. Balances and overdue reports show current totals.',
        )}`}
      </Alert>
      {customers.error && <Alert>{customers.error}</Alert>}
      {report.error && <Alert>{report.error}</Alert>}
      {report.loading ? (
        <div className="card loading-card">
          <Spinner label={t('Calculating from SQLite…')} />
        </div>
      ) : (
        <RecordTable
          key={query.kind}
          rows={rows}
          columns={layout.columns}
          emptyTitle={t('No rows for this period')}
        />
      )}
    </div>
  );
}
