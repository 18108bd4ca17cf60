import { ChevronRight } from 'lucide-react';
import { useState } from 'react';
import type { BusinessSettings } from '../../gateway/actions';
import { errorText } from '../../gateway/gateway';
import {
  AUTO_LOCK_KEY,
  DEFAULT_PAYMENT_METHODS,
  readPaymentMethods,
  readStored,
} from '../../lib/preferences';
import { useI18n } from '../../lib/useI18n';
import { RecordForm, type Field, type FormValues } from '../../widgets/RecordForm';
import { useToasts } from '../../widgets/Toast';
import { AUTO_LOCK_CHOICES } from './SecurityTab';
import { formValuesFrom, PROCESSES_KEY, readProcesses, writeStored } from './settingsModel';
import type { SaveSettings } from './useSettingsSave';

interface Process {
  name: string;
  pipeline: readonly string[];
  fields: readonly Field[];
}

// Most choices describe how the shop works; Korvel keeps them here and acts on none of them.
const OWN_PROCESS = 'Records your shop’s own process on this computer; Korvel does not act on it.';
const IN_SETTINGS = 'Saved into the business settings too; new bookings use it.';

const yesNo = [
  { value: 'yes', label: 'Yes' },
  { value: 'no', label: 'No' },
];

const PROCESSES: readonly Process[] = [
  {
    name: 'Booking & Reservation Lifecycle',
    pipeline: ['Quotation', 'Reservation', 'Confirmation', 'Collection', 'Return'],
    fields: [
      {
        name: 'allocation_stage',
        label: 'Allocate stock at',
        help: OWN_PROCESS,
        type: [
          { value: 'confirmation', label: 'Confirmation' },
          { value: 'ready', label: 'Ready for collection' },
          { value: 'checkout', label: 'Check-out' },
        ],
        defaultValue: 'confirmation',
      },
      {
        name: 'default_collection_time',
        label: 'Default collection time',
        defaultValue: '09:00',
        help: OWN_PROCESS,
      },
      {
        name: 'default_return_time',
        label: 'Default return time',
        defaultValue: '17:00',
        help: OWN_PROCESS,
      },
      {
        name: 'auto_cancel_hours',
        label: 'Auto-cancel unconfirmed reservations after (hours)',
        help: OWN_PROCESS,
        type: 'number',
        defaultValue: '48',
      },
    ],
  },
  {
    name: 'Deposit & Inspection',
    pipeline: [
      'Deposit taken',
      'Outgoing inspection',
      'Hand-over',
      'Return inspection',
      'Settlement',
    ],
    fields: [
      {
        name: 'deposit_rule',
        label: 'Deposit collected',
        help: OWN_PROCESS,
        type: [
          { value: 'before_dispatch', label: 'Before dispatch' },
          { value: 'at_collection', label: 'At collection' },
        ],
        defaultValue: 'before_dispatch',
      },
      {
        name: 'inspection_rule',
        label: 'Condition inspections',
        help: OWN_PROCESS,
        type: [
          { value: 'both', label: 'On check-out and return' },
          { value: 'return', label: 'On return only' },
          { value: 'optional', label: 'Optional' },
        ],
        defaultValue: 'both',
      },
    ],
  },
  {
    name: 'Returns & Late Fees',
    pipeline: ['Due back', 'Grace period', 'Late fee', 'Check-in'],
    fields: [
      {
        name: 'grace_minutes',
        label: 'Late-return grace period (minutes)',
        help: IN_SETTINGS,
        type: 'number',
        defaultValue: '30',
      },
    ],
  },
  {
    name: 'Extension & Renewal',
    pipeline: ['Request', 'Availability check', 'Repricing', 'Payment'],
    fields: [
      {
        name: 'extension_pricing',
        label: 'Extension pricing',
        help: OWN_PROCESS,
        type: [
          { value: 'agreed', label: 'Agreed rates and discounts' },
          { value: 'current', label: 'Current rates' },
        ],
        defaultValue: 'agreed',
      },
      {
        name: 'extension_payment',
        label: 'Extension payment timing',
        help: OWN_PROCESS,
        type: [
          { value: 'at_extension', label: 'When extended' },
          { value: 'at_return', label: 'On return' },
        ],
        defaultValue: 'at_extension',
      },
    ],
  },
  {
    name: 'Inventory & Stock Control',
    pipeline: ['Receive', 'Tag', 'Rent', 'Maintain', 'Retire'],
    fields: [
      {
        name: 'default_low_stock',
        label: 'Default low-stock threshold',
        help: OWN_PROCESS,
        type: 'number',
        defaultValue: '1',
      },
      {
        name: 'default_tracking',
        label: 'Default tracking mode',
        help: OWN_PROCESS,
        type: [
          { value: 'quantity', label: 'By quantity' },
          { value: 'serialized', label: 'Serialized assets' },
        ],
        defaultValue: 'quantity',
      },
      {
        name: 'repair_cost_tracking',
        label: 'Track repair costs',
        help: OWN_PROCESS,
        type: yesNo,
        defaultValue: 'yes',
      },
    ],
  },
  {
    name: 'Payments & Invoicing',
    pipeline: ['Quote', 'Invoice', 'Payment', 'Receipt'],
    fields: [
      {
        name: 'payment_methods',
        label: 'Accepted payment methods',
        defaultValue: DEFAULT_PAYMENT_METHODS,
        help: 'The payment form offers these (any of Cash, Card, Bank transfer; Adjustment is always offered).',
        wide: true,
      },
      {
        name: 'tax_bps',
        label: 'Tax rate in basis points (100 = 1%, 1800 = 18%)',
        help: IN_SETTINGS,
        type: 'number',
      },
      {
        name: 'invoice_prefix',
        label: 'Document reference prefix',
        help: IN_SETTINGS,
        defaultValue: 'RNT',
        required: true,
      },
    ],
  },
  {
    name: 'Audit Trail & Data Security',
    pipeline: ['Action', 'Audit entry', 'Backup', 'Review'],
    fields: [
      {
        name: 'audit_scope',
        label: 'Audit scope',
        help: OWN_PROCESS,
        type: [
          { value: 'sensitive', label: 'Sensitive actions' },
          { value: 'all', label: 'All changes' },
        ],
        defaultValue: 'sensitive',
      },
      {
        name: 'process_auto_lock',
        label: 'Inactivity auto-lock',
        help: 'Locks the workspace on this computer after this long without use; the same choice as Security & password.',
        type: AUTO_LOCK_CHOICES,
        defaultValue: '30',
      },
      {
        name: 'daily_backup',
        label: 'Daily automatic backup',
        help: OWN_PROCESS,
        type: yesNo,
        defaultValue: 'no',
      },
    ],
  },
];

// Choices that are also business settings, written there when their section is saved.
const SETTINGS_KEYS = ['grace_minutes', 'tax_bps', 'invoice_prefix'];

/** A section's starting values: the settings for settings keys, else this computer's choices. */
function startingFields(process: Process, settings: BusinessSettings): Field[] {
  const stored = readProcesses();
  const fromSettings = formValuesFrom(settings, process.fields);
  // The auto-lock choice is the one the idle lock reads, kept under its own key.
  const local: Record<string, string | undefined> = {
    ...stored,
    process_auto_lock: readStored(AUTO_LOCK_KEY) ?? undefined,
  };
  return process.fields.map((field) => ({
    ...field,
    defaultValue: SETTINGS_KEYS.includes(field.name)
      ? fromSettings[field.name]
      : (local[field.name] ?? field.defaultValue),
  }));
}

export function WorkflowsTab({
  settings,
  save,
}: {
  settings: BusinessSettings;
  save: SaveSettings;
}) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const [sections] = useState(() =>
    PROCESSES.map((process) => ({ ...process, fields: startingFields(process, settings) })),
  );

  const saveSection = async (process: Process, values: FormValues) => {
    if ('payment_methods' in values) {
      const { methods, unknown } = readPaymentMethods(values.payment_methods);
      if (unknown.length > 0) {
        throw new Error(
          `Unknown payment method: ${unknown.join(', ')}. Use Cash, Card or Bank transfer.`,
        );
      }
      if (methods.length === 0) throw new Error('Name at least one payment method');
    }
    writeStored(PROCESSES_KEY, JSON.stringify({ ...readProcesses(), ...values }));
    if ('process_auto_lock' in values) writeStored(AUTO_LOCK_KEY, values.process_auto_lock);
    const edits = Object.fromEntries(
      Object.entries(values).filter(([key]) => SETTINGS_KEYS.includes(key)),
    );
    if (Object.keys(edits).length > 0) {
      // The choices are kept on this computer either way; a refused settings write is said so,
      // never reported as saved.
      try {
        await save(edits);
      } catch (failure) {
        throw new Error(
          `Choices kept on this computer, but the business settings were not saved: ${errorText(failure)}`,
        );
      }
    }
    notify(`${process.name} process settings saved`);
  };

  return (
    <div className="settings-stack">
      {sections.map((process, index) => (
        <section key={process.name} className="card settings-card" data-testid="process-section">
          <h2>{`${index + 1}. ${t(process.name)} ${t('Process')}`}</h2>
          <ol className="pipeline" aria-label={t('Steps')}>
            {process.pipeline.map((step, i) => (
              <li key={step}>
                <span>{t(step)}</span>
                {i < process.pipeline.length - 1 && <ChevronRight size={14} aria-hidden />}
              </li>
            ))}
          </ol>
          <RecordForm
            fields={process.fields}
            submitLabel={t('Save')}
            onSubmit={(values) => saveSection(process, values)}
          />
        </section>
      ))}
    </div>
  );
}
