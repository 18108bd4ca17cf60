import { useRef, useState } from 'react';
import { ScanBarcode } from 'lucide-react';
import { validateCode } from '../lib/codes';
import { useI18n } from '../lib/useI18n';
import { errorText } from '../gateway/gateway';

interface CodeScannerProps {
  label: string;
  /** Looks the code up and applies it; answers the text to show, or nothing for "Code applied.". */
  onCode: (code: string) => Promise<string | void>;
}

/** A field for keyboard-emulating scanners: Enter submits, one lookup at a time. */
export function CodeScanner({ label, onCode }: CodeScannerProps) {
  const { t } = useI18n();
  const input = useRef<HTMLInputElement>(null);
  const busy = useRef(false);
  const [message, setMessage] = useState<{ text: string; ok: boolean } | null>(null);

  const submit = async (text: string) => {
    if (busy.current) return;
    busy.current = true;
    try {
      const code = validateCode(text);
      const shown = await onCode(code);
      setMessage({ text: shown || t('Code applied.'), ok: true });
    } catch (error) {
      setMessage({ text: errorText(error), ok: false });
    } finally {
      busy.current = false;
      if (input.current) {
        input.current.value = '';
        input.current.focus();
      }
    }
  };

  return (
    <div className="code-scanner">
      <label className="scanner-field">
        <ScanBarcode size={18} aria-hidden />
        <input
          ref={input}
          type="text"
          maxLength={128}
          placeholder={label}
          aria-label={label}
          data-code-scanner
          autoComplete="off"
          onKeyDown={(event) => {
            if (event.key !== 'Enter') return;
            event.preventDefault();
            if (event.repeat) return;
            void submit(event.currentTarget.value);
          }}
        />
        <kbd>Alt+B</kbd>
      </label>
      <p
        className={
          message ? (message.ok ? 'scanner-message ok' : 'scanner-message error') : 'field-help'
        }
        role="status"
      >
        {message
          ? message.text
          : t(
              'Use a USB/Bluetooth keyboard scanner with an Enter suffix. You can also type a code.',
            )}
      </p>
    </div>
  );
}
