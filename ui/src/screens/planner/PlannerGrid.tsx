import { ChevronDown, ChevronRight, Wrench } from 'lucide-react';
import { memo, useEffect, useMemo, useRef, type CSSProperties } from 'react';
import type { PlannerAsset, PlannerProduct } from '../../gateway/actions';
import { useI18n } from '../../lib/useI18n';
import { statusText, statusTone } from '../../widgets/status';
import { StatusBadge } from '../../widgets/StatusBadge';
import {
  moveSelection,
  selectedSpan,
  type Arrow,
  type PlannerBar,
  type PlannerDay,
  type PlannerModel,
  type PlannerRow,
  type PlannerSelection,
} from './plannerModel';

type GridRow = PlannerRow & { product?: PlannerProduct; asset?: PlannerAsset };

interface PlannerGridProps {
  model: PlannerModel;
  /** The rows on screen, assets of expanded products under them. */
  rows: readonly GridRow[];
  expanded: ReadonlySet<string>;
  selection: PlannerSelection | null;
  onToggle: (productKey: string) => void;
  onSelect: (selection: PlannerSelection) => void;
  onReserve: (selection: PlannerSelection) => void;
  onOpenBooking: (bookingId: string) => void;
}

const ARROWS: readonly string[] = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'];

/** The row and day of the cell an event happened in, or null outside the cells. */
function cellOf(target: EventTarget | null): { rowKey: string; day: number } | null {
  const cell = target instanceof Element ? target.closest<HTMLElement>('[data-day]') : null;
  return cell ? { rowKey: cell.dataset.row ?? '', day: Number(cell.dataset.day) } : null;
}

const textDirection = () => (document.documentElement.dir === 'rtl' ? 'rtl' : 'ltr');

/**
 * Products (and the assets of expanded ones) by day. Cells are selected along a row by click,
 * Shift+click or drag, or by the arrow keys with Shift; releasing a drag or a Shift+click,
 * a double click or Enter hands the selection to `onReserve`. Bars are buttons opening their
 * booking. Event handlers sit on the grid, not on each of its cells.
 */
export function PlannerGrid({
  model,
  rows,
  expanded,
  selection,
  onToggle,
  onSelect,
  onReserve,
  onOpenBooking,
}: PlannerGridProps) {
  const { t, language } = useI18n();
  const grid = useRef<HTMLDivElement>(null);
  const count = model.days.length;
  // The selection a pressed mouse button is making; reserved on release once it grew.
  const drag = useRef<(PlannerSelection & { grew: boolean }) | null>(null);
  const reserve = useRef(onReserve);
  useEffect(() => {
    reserve.current = onReserve;
  });

  useEffect(() => {
    const release = () => {
      const made = drag.current;
      drag.current = null;
      if (made?.grew) reserve.current(made);
    };
    window.addEventListener('mouseup', release);
    return () => window.removeEventListener('mouseup', release);
  }, []);

  // The keyboard moves the selection; focus follows it to its cell.
  useEffect(() => {
    if (!selection || !grid.current?.contains(document.activeElement)) return;
    grid.current
      .querySelector<HTMLElement>(
        `[data-row="${CSS.escape(selection.rowKey)}"][data-day="${selection.focus}"]`,
      )
      ?.focus();
  }, [selection]);

  // A window opens with today's column in sight; a month is wider than the screen.
  const windowKey = `${model.days[0]?.date}/${count}`;
  useEffect(() => {
    grid.current
      ?.querySelector('.planner-day.today')
      ?.scrollIntoView({ block: 'nearest', inline: 'center' });
  }, [windowKey]);

  const rowKeys = useMemo(() => rows.map((row) => row.key), [rows]);
  // One cell is reached by Tab: the selection's, else today's (or the first day) on the first row.
  const stop = selection ?? {
    rowKey: rows[0]?.key ?? '',
    anchor: Math.max(model.today, 0),
    focus: Math.max(model.today, 0),
  };

  const onMouseDown = (event: React.MouseEvent) => {
    const cell = cellOf(event.target);
    if (!cell || event.button !== 0) return;
    event.preventDefault(); // no text selection while dragging
    (event.target as HTMLElement).closest<HTMLElement>('[data-day]')?.focus();
    const extend = event.shiftKey && selection?.rowKey === cell.rowKey;
    const next = {
      rowKey: cell.rowKey,
      anchor: extend ? selection.anchor : cell.day,
      focus: cell.day,
    };
    drag.current = { ...next, grew: extend };
    onSelect(next);
  };

  const onMouseOver = (event: React.MouseEvent) => {
    const cell = cellOf(event.target);
    const made = drag.current;
    if (!cell || !made || cell.rowKey !== made.rowKey || cell.day === made.focus) return;
    drag.current = { ...made, focus: cell.day, grew: true };
    onSelect({ rowKey: made.rowKey, anchor: made.anchor, focus: cell.day });
  };

  const onDoubleClick = (event: React.MouseEvent) => {
    const cell = cellOf(event.target);
    if (cell) onReserve({ rowKey: cell.rowKey, anchor: cell.day, focus: cell.day });
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    const cell = cellOf(event.target);
    if (!cell || event.altKey || event.ctrlKey || event.metaKey) return;
    const current =
      selection?.rowKey === cell.rowKey
        ? selection
        : { rowKey: cell.rowKey, anchor: cell.day, focus: cell.day };
    if (ARROWS.includes(event.key)) {
      event.preventDefault();
      onSelect(
        moveSelection(current, event.key as Arrow, event.shiftKey, rowKeys, count, textDirection()),
      );
    } else if (event.key === 'Enter') {
      event.preventDefault();
      onReserve(current);
    }
  };

  const weekday = useMemo(
    () => new Intl.DateTimeFormat(language, { weekday: 'short', timeZone: 'UTC' }),
    [language],
  );

  return (
    <div
      ref={grid}
      className="planner-grid"
      role="grid"
      aria-multiselectable
      aria-rowcount={rows.length + 1}
      aria-colcount={count + 1}
      style={{ '--planner-days': count } as CSSProperties}
      onMouseDown={onMouseDown}
      onMouseOver={onMouseOver}
      onDoubleClick={onDoubleClick}
      onKeyDown={onKeyDown}
      data-testid="planner-grid"
    >
      <div className="planner-row planner-head" role="row">
        <div className="planner-name planner-corner" role="columnheader">
          {t('Product')}
        </div>
        {model.days.map((day, index) => (
          <DayHeading key={day.date} day={day} weekday={weekday} today={index === model.today} />
        ))}
      </div>
      {rows.map((row) => (
        <PlannerRowView
          key={row.key}
          row={row}
          today={model.today}
          span={selection?.rowKey === row.key ? selectedSpan(selection) : null}
          tabStop={stop.rowKey === row.key ? stop.focus : null}
          expanded={expanded.has(row.key)}
          onToggle={onToggle}
          onOpenBooking={onOpenBooking}
        />
      ))}
    </div>
  );
}

function DayHeading({
  day,
  weekday,
  today,
}: {
  day: PlannerDay;
  weekday: Intl.DateTimeFormat;
  today: boolean;
}) {
  const noon = new Date(`${day.date}T12:00:00Z`);
  const weekend = noon.getUTCDay() === 0 || noon.getUTCDay() === 6;
  return (
    <div
      className={`planner-day${today ? ' today' : ''}${weekend ? ' weekend' : ''}`}
      role="columnheader"
      aria-current={today ? 'date' : undefined}
      title={day.date}
    >
      <span>{weekday.format(noon)}</span>
      <strong>{day.date.slice(8)}</strong>
    </div>
  );
}

interface RowViewProps {
  row: GridRow;
  today: number;
  /** Selected days of this row, or null. */
  span: { first: number; last: number } | null;
  /** The day reached by Tab when it is on this row, else null. */
  tabStop: number | null;
  expanded: boolean;
  onToggle: (productKey: string) => void;
  onOpenBooking: (bookingId: string) => void;
}

// Rows render again only when their own selection or focus changes.
const PlannerRowView = memo(function PlannerRowView({
  row,
  today,
  span,
  tabStop,
  expanded,
  onToggle,
  onOpenBooking,
}: RowViewProps) {
  const { t } = useI18n();
  const out = t('out');
  const free = t('free');
  const words = { overdue: t('Overdue'), maintenance: t('In maintenance') };
  return (
    <div
      className={`planner-row${row.asset ? ' asset-row' : ''}`}
      role="row"
      data-testid="planner-row"
      data-key={row.key}
    >
      <RowHeading row={row} expanded={expanded} onToggle={onToggle} />
      {row.cells.map((cell, day) => {
        const selected = span !== null && span.first <= day && day <= span.last;
        const classes = [
          'planner-cell',
          cell.free === 0 && 'full',
          cell.out > 0 && 'busy',
          day === today && 'today',
          selected && 'selected',
        ];
        return (
          <div
            key={day}
            className={classes.filter(Boolean).join(' ')}
            role="gridcell"
            tabIndex={day === tabStop ? 0 : -1}
            aria-selected={selected}
            title={`${cell.out} ${out} · ${cell.free} ${free}`}
            data-row={row.key}
            data-day={day}
          >
            {`${cell.out}/${cell.free}`}
          </div>
        );
      })}
      {row.lanes > 0 && (
        <div
          className="planner-lanes"
          role="gridcell"
          style={{ gridTemplateRows: `repeat(${row.lanes}, var(--planner-bar))` }}
        >
          {row.bars.map((bar) => (
            <Bar key={bar.key} bar={bar} words={words} onOpenBooking={onOpenBooking} />
          ))}
        </div>
      )}
    </div>
  );
});

function RowHeading({
  row,
  expanded,
  onToggle,
}: {
  row: GridRow;
  expanded: boolean;
  onToggle: (productKey: string) => void;
}) {
  const { t } = useI18n();
  const { product, asset } = row;
  return (
    <div className="planner-name" role="rowheader">
      {product && product.assets.length > 0 && (
        <button
          type="button"
          className="icon-button planner-toggle"
          aria-expanded={expanded}
          aria-label={t('Show assets')}
          title={t('Show assets')}
          onClick={() => onToggle(row.key)}
        >
          {expanded ? <ChevronDown size={15} /> : <ChevronRight size={15} />}
        </button>
      )}
      <div className="planner-title">
        <strong>{product ? product.name : asset?.tag}</strong>
        <span className="muted">
          {product
            ? `${product.sku} · ${product.available} ${t('free')}`
            : asset?.status !== 'available' && (
                <StatusBadge status={asset?.status ?? ''} vocabulary="asset_status" />
              )}
        </span>
      </div>
      {row.overdue > 0 && (
        <span className="badge badge-red" title={t('Overdue')}>
          {row.overdue}
        </span>
      )}
      {product && product.maintenance > 0 && (
        <span className="badge badge-amber" title={t('In maintenance')}>
          <Wrench size={12} aria-hidden /> {product.maintenance}
        </span>
      )}
    </div>
  );
}

function Bar({
  bar,
  words,
  onOpenBooking,
}: {
  bar: PlannerBar;
  /** The row's translated words, looked up once per row rather than per bar. */
  words: { overdue: string; maintenance: string };
  onOpenBooking: (bookingId: string) => void;
}) {
  const place = { gridColumn: `${bar.first + 1} / ${bar.last + 2}`, gridRow: bar.lane + 1 };
  const className = `planner-bar badge-${statusTone(bar.status)}`;
  if (bar.kind === 'maintenance') {
    return (
      <span className={`${className} maintenance`} style={place} title={words.maintenance}>
        <Wrench size={12} aria-hidden />
        <span>
          {words.maintenance} ×{bar.quantity}
        </span>
      </span>
    );
  }
  const label = `${bar.reference} · ${bar.customer}`;
  const state = bar.status === 'overdue' ? words.overdue : statusText(bar.status, 'booking_status');
  return (
    <button
      type="button"
      className={className}
      style={place}
      title={`${label} · ${state} · ×${bar.quantity}`}
      onClick={() => onOpenBooking(bar.bookingId)}
      data-testid="planner-bar"
      data-reference={bar.reference}
    >
      <span>{bar.status === 'overdue' ? `${words.overdue} · ${label}` : label}</span>
    </button>
  );
}
