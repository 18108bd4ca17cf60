import {
  Area,
  AreaChart,
  CartesianGrid,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from 'recharts';
import type { Dashboard } from '../../gateway/adminActions';
import { formatMoney } from '../../lib/amount';
import { useI18n } from '../../lib/useI18n';

/** The revenue trend as an area chart; amounts in minor units. */
export function RevenueChart({ trend, currency }: { trend: Dashboard['trend']; currency: string }) {
  const { t } = useI18n();
  return (
    <ResponsiveContainer width="100%" height={220}>
      <AreaChart data={trend} margin={{ top: 8, right: 12, bottom: 0, left: 0 }}>
        <defs>
          <linearGradient id="revenue-fill" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stopColor="var(--brand)" stopOpacity={0.35} />
            <stop offset="100%" stopColor="var(--brand)" stopOpacity={0.02} />
          </linearGradient>
        </defs>
        <CartesianGrid strokeDasharray="3 3" stroke="var(--border)" vertical={false} />
        <XAxis dataKey="day" tick={{ fill: 'var(--muted)', fontSize: 11 }} />
        <YAxis
          tick={{ fill: 'var(--muted)', fontSize: 11 }}
          tickFormatter={(minor: number) => String(minor / 100)}
          width={64}
        />
        <Tooltip
          formatter={(minor) => formatMoney(Number(minor), currency)}
          contentStyle={{
            background: 'var(--surface)',
            border: '1px solid var(--border)',
            color: 'var(--text)',
          }}
        />
        <Area
          type="monotone"
          dataKey="revenue"
          name={t('Revenue')}
          stroke="var(--brand)"
          strokeWidth={2}
          fill="url(#revenue-fill)"
          // A single day has no area to fill; its dot keeps it visible.
          dot={trend.length <= 31 ? { r: 3, fill: 'var(--brand)' } : false}
          isAnimationActive={false}
        />
      </AreaChart>
    </ResponsiveContainer>
  );
}
