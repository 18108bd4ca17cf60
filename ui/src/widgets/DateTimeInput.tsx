import { CalendarDays } from 'lucide-react';
import { useRef, useState } from 'react';
import { businessClock, entryPattern, formatEntry, parseEntry } from '../lib/datetime';

interface DateTimeInputProps {
  /** The kept value: "YYYY-MM-DD", "YYYY-MM-DDTHH:MM", or text that did not read as a date. */
  value: string;
  onChange: (value: string) => void;
  withTime: boolean;
  id?: string;
  name?: string;
  invalid?: boolean;
  required?: boolean;
  testId?: string;
  /** The shop's date format; the business clock's by default. */
  format?: string;
}

/**
 * A date or date-time typed and shown in the shop's date format, with a calendar button. Text
 * that does not read as a date is handed on as typed, so the form's own check refuses it.
 */
export function DateTimeInput({
  value,
  onChange,
  withTime,
  id,
  name,
  invalid,
  required,
  testId,
  format = businessClock().date_format,
}: DateTimeInputProps) {
  const picker = useRef<HTMLInputElement>(null);
  const [shown, setShown] = useState(() => ({
    text: formatEntry(value, format, withTime),
    value,
    format,
  }));
  // A value set from outside (a reset, a scanner, a new format) replaces the typed text; the value
  // this field itself handed on does not, so typing is never reformatted under the cursor.
  if (shown.value !== value || shown.format !== format) {
    setShown({ text: formatEntry(value, format, withTime), value, format });
  }

  const type = (text: string) => {
    let kept = text;
    try {
      kept = parseEntry(text, format, withTime);
    } catch {
      kept = text.trim();
    }
    setShown({ text, value: kept, format });
    onChange(kept);
  };

  const pick = (picked: string) => {
    if (picked === '') return;
    setShown({ text: formatEntry(picked, format, withTime), value: picked, format });
    onChange(picked);
  };

  const openPicker = () => {
    const input = picker.current;
    if (!input) return;
    try {
      input.showPicker();
    } catch {
      input.focus();
    }
  };

  const pickable = /^\d{4}-\d{2}-\d{2}(T\d{2}:\d{2})?$/.test(value) ? value : '';
  return (
    <span className="date-time-input">
      <input
        id={id}
        name={name}
        type="text"
        inputMode="numeric"
        value={shown.text}
        placeholder={entryPattern(format, withTime)}
        aria-invalid={invalid || undefined}
        aria-required={required || undefined}
        autoComplete="off"
        onChange={(event) => type(event.target.value)}
        data-testid={testId}
      />
      <button
        type="button"
        className="icon-button date-picker-button"
        onClick={openPicker}
        aria-label="Choose from a calendar"
        title="Choose from a calendar"
      >
        <CalendarDays size={16} aria-hidden />
      </button>
      <input
        ref={picker}
        className="date-picker-native"
        type={withTime ? 'datetime-local' : 'date'}
        tabIndex={-1}
        aria-hidden
        value={
          withTime && pickable.length === 10
            ? `${pickable}T00:00`
            : pickable.slice(0, withTime ? 16 : 10)
        }
        onChange={(event) => pick(event.target.value)}
      />
    </span>
  );
}
