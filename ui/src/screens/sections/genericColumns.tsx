import type { Row } from '../../gateway/actions';
import { formatMoney } from '../../lib/amount';
import { formatDateTime } from '../../lib/datetime';
import type { Column } from '../../widgets/RecordTable';
import { StatusBadge } from '../../widgets/StatusBadge';
import { columnsOf } from '../../widgets/tableModel';

// Until a section has its own screen, its list shows the backend's columns, minus keys only
// machines read, with times, money and statuses formatted.
const HIDDEN = /^(id|.*_id|password_hash|snapshot|data|details_json|logo)$/;
const MONEY =
  /(^|_)(amount|total|subtotal|deposit|cost|price|fee|charge|balance|paid|outstanding|rate_[a-z]+|[a-z]+_rate)$/;
const MAX_COLUMNS = 8;

const label = (key: string) => {
  const words = key.replaceAll('_', ' ');
  return words.charAt(0).toUpperCase() + words.slice(1);
};

export function genericColumns(rows: readonly Row[], currency: string): Column[] {
  return columnsOf(rows)
    .filter((key) => !HIDDEN.test(key))
    .slice(0, MAX_COLUMNS)
    .map((key): Column => {
      if (key.endsWith('_at'))
        return { key, label: label(key), render: (row) => formatDateTime(row[key]) };
      if (key === 'status' || key === 'kind') {
        return {
          key,
          label: label(key),
          render: (row) => (row[key] ? <StatusBadge status={String(row[key])} /> : null),
        };
      }
      if (key === 'active') {
        return {
          key,
          label: label(key),
          render: (row) => <StatusBadge status={Number(row[key]) === 1 ? 'active' : 'disabled'} />,
        };
      }
      if (MONEY.test(key) && !key.endsWith('_bps')) {
        return {
          key,
          label: label(key),
          align: 'end',
          render: (row) => (typeof row[key] === 'number' ? formatMoney(row[key], currency) : null),
        };
      }
      return {
        key,
        label: label(key),
        align: typeof rows[0]?.[key] === 'number' ? 'end' : 'start',
      };
    });
}
