import { useState } from 'react';
import { useI18n } from '../../lib/useI18n';
import { useToasts } from '../../widgets/Toast';
import { readStored, TEXT_SIZE_KEY, writeStored } from './settingsModel';

const SIZES = [
  { label: 'Compact', size: '13px' },
  { label: 'Standard', size: '14px' },
  { label: 'Comfortable', size: '15px' },
  { label: 'Large', size: '16px' },
];

const SHORTCUTS: Array<[string, string]> = [
  ['Alt + 1 … Alt + 0', 'Open a section'],
  ['Alt + N', 'New record on the page'],
  ['Alt + E', 'Export the page as CSV'],
  ['Alt + B', 'Focus the code scanner'],
  ['Alt + R', 'Refresh current records'],
  ['Alt + T', 'Light / dark appearance'],
  ['Ctrl + F', 'Search records'],
  ['Ctrl + Enter', 'Submit form'],
  ['Esc', 'Close dialog'],
  ['Ctrl + L', 'Lock'],
  ['Ctrl + / or F1', 'Keyboard shortcuts'],
];

export function TextSizeTab() {
  const { t } = useI18n();
  const { notify } = useToasts();
  const [current, setCurrent] = useState(
    () => readStored(TEXT_SIZE_KEY) ?? document.documentElement.style.fontSize ?? '',
  );

  const apply = (size: string) => {
    document.documentElement.style.fontSize = size;
    writeStored(TEXT_SIZE_KEY, size);
    setCurrent(size);
    notify(`Text size set to ${size}`);
  };

  return (
    <div className="settings-stack">
      <section className="card settings-card" data-testid="text-size">
        <h2>{t('Interface text scale')}</h2>
        <div className="size-choices" role="group" aria-label={t('Interface text scale')}>
          {SIZES.map(({ label, size }) => (
            <button
              key={size}
              type="button"
              className="size-choice"
              aria-pressed={current === size}
              onClick={() => apply(size)}
            >
              <strong style={{ fontSize: size }}>{t(label)}</strong>
              <span className="muted">{size}</span>
            </button>
          ))}
        </div>
      </section>
      <section className="card settings-card">
        <h2>{t('Core shortcuts')}</h2>
        <table className="shortcut-table">
          <tbody>
            {SHORTCUTS.map(([keys, action]) => (
              <tr key={keys}>
                <td>
                  <kbd>{keys}</kbd>
                </td>
                <td>{t(action)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>
    </div>
  );
}
