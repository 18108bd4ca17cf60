import { shortcutLabel, type Section } from '../frame/sections';
import { useI18n } from '../lib/useI18n';
import { Modal } from '../widgets/Modal';

const GENERAL: ReadonlyArray<[string, string]> = [
  ['Alt + ,', 'Open Settings'],
  ['Alt + N', 'New record on this page'],
  ['Alt + E', 'Export this page as CSV'],
  ['Alt + I', 'Import inventory CSV'],
  ['Alt + B', 'Focus the code scanner'],
  ['Alt + V', 'Switch list / calendar view'],
  ['Alt + T', 'Switch light / dark appearance'],
  ['Alt + R', 'Refresh records'],
  ['Alt + J', 'Open or close notifications'],
  ['Alt + G', 'Open the guided tour'],
  ['Alt + U', 'Check for software updates'],
  ['Ctrl + F', 'Search records'],
  ['Ctrl + / · F1', 'Show keyboard shortcuts'],
  ['Ctrl + L', 'Lock the workspace'],
];

const SCREEN: ReadonlyArray<[string, string]> = [
  ['Ctrl + Enter', 'Submit form'],
  ['Esc', 'Close dialog'],
  ['Alt + P', 'Record payment'],
  ['Alt + R', 'Record return'],
  ['Alt + X', 'Extend rental period'],
  ['Ctrl + P', 'Print'],
  ['Ctrl + S', 'Download document as PDF'],
  ['Alt + D', 'Download payment receipt PDF'],
  ['Alt + A', 'Add rental item line'],
  ['Alt + ← / →', 'Table pages'],
  ['↑ / ↓', 'Rows'],
  ['Enter / Space', 'Open record'],
  ['← ↑ → ↓', 'Planner: move between days and products'],
  ['Shift + ← / →', 'Planner: extend the selected days'],
  ['Enter', 'Planner: reserve the selected days'],
];

export function ShortcutsDialog({
  sections,
  onClose,
}: {
  sections: readonly Section[];
  onClose: () => void;
}) {
  const { t } = useI18n();
  const rows = (entries: ReadonlyArray<[string, string]>) =>
    entries.map(([keys, action]) => (
      <div key={keys + action} className="shortcut-row">
        <kbd>{keys}</kbd>
        <span>{t(action)}</span>
      </div>
    ));
  return (
    <Modal title={t('Keyboard shortcuts')} onClose={onClose} size="large" testId="shortcuts-dialog">
      <div className="shortcut-columns">
        <section>
          <h3>{t('Sections')}</h3>
          {sections.map((section) => (
            <div key={section.key} className="shortcut-row">
              <kbd>{shortcutLabel(section).replaceAll('+', ' + ')}</kbd>
              <span>{t(section.key)}</span>
            </div>
          ))}
        </section>
        <section>
          <h3>{t('Workspace')}</h3>
          {rows(GENERAL)}
        </section>
        <section>
          <h3>{t('Screens')}</h3>
          {rows(SCREEN)}
        </section>
      </div>
    </Modal>
  );
}
