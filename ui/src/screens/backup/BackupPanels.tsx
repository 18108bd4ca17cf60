import {
  DatabaseBackup,
  FolderOpen,
  HardDriveDownload,
  ShieldCheck,
  TimerOff,
  TimerReset,
} from 'lucide-react';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { LOCK_REQUEST_EVENT } from '../../frame/lockEvent';
import { isEditable } from '../../frame/shortcuts';
import type { Row } from '../../gateway/actions';
import { errorText, gateway } from '../../gateway/gateway';
import { chooseOpenPath, chooseSavePath } from '../../gateway/native';
import { formatDateTime } from '../../lib/datetime';
import { deskOfHost } from '../../lib/deskOfHost';
import { useLoad } from '../../lib/useLoad';
import { useI18n } from '../../lib/useI18n';
import { Alert } from '../../widgets/Alert';
import { ConfirmDialog } from '../../widgets/ConfirmDialog';
import { isDialogOpen } from '../../widgets/Modal';
import { RecordForm, type Field, type FormValues } from '../../widgets/RecordForm';
import { RecordTable, type Column } from '../../widgets/RecordTable';
import { Spinner } from '../../widgets/Spinner';
import { useToasts } from '../../widgets/Toast';
import {
  AUTOMATIC_STATUS_MS,
  BACKUP_FILTERS,
  createRefusal,
  proposeBackupName,
  restoreRefusal,
} from './backupRules';

type Task = { kind: 'create'; path: string } | { kind: 'restore'; path: string } | null;

const CREATE_FIELDS: Field[] = [
  { name: 'passphrase', label: 'Backup passphrase', type: 'password', required: true },
  { name: 'repeat', label: 'Repeat passphrase', type: 'password', required: true },
];

const RESTORE_FIELDS: Field[] = [
  { name: 'passphrase', label: 'Backup passphrase', type: 'password', required: true },
  { name: 'confirm', label: 'Type RESTORE', type: 'text', required: true },
];

const AUTOMATIC_FIELDS: Field[] = [
  {
    name: 'minutes',
    label: 'Backup interval (minutes)',
    type: 'number',
    defaultValue: '60',
    required: true,
  },
  {
    name: 'passphrase',
    label: 'Backup passphrase (12+ characters)',
    type: 'password',
    required: true,
  },
];

/** Asks the frame to lock: after a restore every session has ended. */
const lockClient = () => window.dispatchEvent(new Event(LOCK_REQUEST_EVENT));

/** Making, restoring and checking encrypted backups, and the recorded backup files. */
export function BackupPanels({ refresh }: { refresh: number }) {
  const { t } = useI18n();
  const { notify } = useToasts();
  const [task, setTask] = useState<Task>(null);
  const [choosing, setChoosing] = useState(false);
  const [checking, setChecking] = useState(false);
  const [checkError, setCheckError] = useState('');

  const loadBackups = useCallback(() => gateway.execute('list', { kind: 'backups' }), []);
  const backups = useLoad(loadBackups, refresh);

  // One backup operation at a time: while a path is being chosen or a box is open, the buttons
  // that would start another stay disabled.
  const idle = task === null && !choosing;

  const startCreate = useCallback(async () => {
    if (!idle) return;
    setChoosing(true);
    try {
      const path = await chooseSavePath({
        defaultPath: proposeBackupName(new Date()),
        filters: BACKUP_FILTERS,
      });
      if (path) setTask({ kind: 'create', path });
    } finally {
      setChoosing(false);
    }
  }, [idle]);

  const startRestore = async () => {
    if (!idle) return;
    setChoosing(true);
    try {
      const path = await chooseOpenPath({ filters: BACKUP_FILTERS });
      if (path) setTask({ kind: 'restore', path });
    } finally {
      setChoosing(false);
    }
  };

  // Alt+C starts a backup, but not while typing or inside a dialog.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!event.altKey || event.ctrlKey || event.shiftKey || event.metaKey) return;
      if (event.code !== 'KeyC' || isEditable(document.activeElement) || isDialogOpen()) return;
      event.preventDefault();
      void startCreate();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [startCreate]);

  const create = async (path: string, values: FormValues) => {
    const refusal = createRefusal(values.passphrase, values.repeat);
    if (refusal) throw new Error(refusal);
    await gateway.execute('backup.create', { path, passphrase: values.passphrase });
    setTask(null);
    void backups.reload();
    notify('Encrypted backup verified and saved');
  };

  const restore = async (path: string, values: FormValues) => {
    const refusal = restoreRefusal(values.confirm);
    if (refusal) throw new Error(refusal);
    const result = await gateway.execute('backup.restore', {
      path,
      passphrase: values.passphrase,
      confirm: true,
    });
    setTask(null);
    // Locking clears the toasts, so the recovery path is announced after it, on the sign-in screen.
    lockClient();
    notify(`Restored. Recovery backup: ${result.recovery_path}`);
  };

  const checkIntegrity = async () => {
    if (checking) return;
    setChecking(true);
    setCheckError('');
    try {
      await gateway.execute('integrity');
      notify('Database integrity: OK');
    } catch (error) {
      setCheckError(errorText(error));
    } finally {
      setChecking(false);
    }
  };

  const columns = useMemo<Column[]>(
    () => [
      { key: 'path', label: 'Backup file' },
      { key: 'created_at', label: 'Created', render: (row: Row) => formatDateTime(row.created_at) },
      { key: 'verified', label: 'Verified', render: () => 'Integrity checked' },
    ],
    [],
  );

  const desk = deskOfHost();
  return (
    <div className="backup-panels">
      {desk && (
        // The host keeps the database, so its backups live there; a desk names only the file.
        <Alert tone="info">
          {`${t('This computer is a desk of the workspace kept at')} ${desk.host}. ${t(
            'Backups and restores are written and read in the host’s backup folder, on the host computer: only the file name chosen here is used. Automatic backups go to that folder too.',
          )}`}
        </Alert>
      )}
      <section className="card backup-panel" data-testid="backup-panel">
        <header className="panel-head">
          <ShieldCheck size={20} aria-hidden />
          <h2>{t('Protect your business records')}</h2>
        </header>
        <p className="muted">
          {t(
            'Backups are verified SQLite snapshots encrypted with your passphrase. Keep a copy on a separate drive. The passphrase cannot be recovered.',
          )}
        </p>
        <div className="panel-actions">
          <button
            type="button"
            className="button button-primary"
            onClick={() => void startCreate()}
            disabled={!idle}
            title="Alt+C"
          >
            <DatabaseBackup size={15} aria-hidden /> {t('Create encrypted backup')}
          </button>
          <button
            type="button"
            className="button"
            onClick={() => void startRestore()}
            disabled={!idle}
          >
            <HardDriveDownload size={15} aria-hidden /> {t('Restore backup')}
          </button>
          <button
            type="button"
            className="button"
            onClick={() => void checkIntegrity()}
            disabled={checking}
          >
            <ShieldCheck size={15} aria-hidden />{' '}
            {checking ? t('Checking…') : t('Check database integrity')}
          </button>
        </div>
        {checkError && <Alert>{checkError}</Alert>}
        {task?.kind === 'create' && (
          <TaskBox
            title={t('Create backup')}
            path={task.path}
            fields={CREATE_FIELDS}
            submitLabel={t('Encrypt and save')}
            onSubmit={(values) => create(task.path, values)}
            onCancel={() => setTask(null)}
            testId="create-backup-box"
          />
        )}
        {task?.kind === 'restore' && (
          <TaskBox
            title={t('Replace current database')}
            path={task.path}
            warning={t(
              'Restoring replaces all current records and signs everyone out. A recovery backup will be created before replacement. Type RESTORE to proceed.',
            )}
            fields={RESTORE_FIELDS}
            submitLabel={t('Validate and restore')}
            onSubmit={(values) => restore(task.path, values)}
            onCancel={() => setTask(null)}
            testId="restore-backup-box"
          />
        )}
        <LoadedBackups
          rows={backups.value}
          error={backups.error}
          columns={columns}
          onRetry={() => void backups.reload()}
        />
      </section>
      <AutomaticBackups onBackupWritten={() => void backups.reload()} />
    </div>
  );
}

function TaskBox({
  title,
  path,
  warning,
  fields,
  submitLabel,
  onSubmit,
  onCancel,
  testId,
}: {
  title: string;
  path: string;
  warning?: string;
  fields: readonly Field[];
  submitLabel: string;
  onSubmit: (values: FormValues) => Promise<void>;
  onCancel: () => void;
  testId: string;
}) {
  const { t } = useI18n();
  return (
    <section
      className="action-box backup-box"
      aria-label={title}
      data-testid={testId}
      onKeyDown={(event) => {
        if (event.key === 'Escape') onCancel();
      }}
    >
      <h3>{title}</h3>
      <p className="backup-path" data-testid="backup-path">
        {path}
      </p>
      {warning && <Alert>{warning}</Alert>}
      <RecordForm
        fields={fields}
        submitLabel={submitLabel}
        onSubmit={onSubmit}
        onCancel={onCancel}
        cancelLabel={t('Cancel')}
      />
    </section>
  );
}

function LoadedBackups({
  rows,
  error,
  columns,
  onRetry,
}: {
  rows: Row[] | undefined;
  error: string;
  columns: readonly Column[];
  onRetry: () => void;
}) {
  const { t } = useI18n();
  if (error) {
    return (
      <Alert
        action={
          <button type="button" className="button" onClick={onRetry}>
            {t('Retry')}
          </button>
        }
      >
        {error}
      </Alert>
    );
  }
  if (!rows) return <Spinner label={t('Loading local records…')} />;
  return <RecordTable rows={rows} columns={columns} emptyTitle={t('No backups yet')} />;
}

/** Switching the schedule on writes its first backup at once; `onBackupWritten` then runs. */
function AutomaticBackups({ onBackupWritten }: { onBackupWritten: () => void }) {
  const { t } = useI18n();
  const [folder, setFolder] = useState('');
  const [callError, setCallError] = useState('');
  const [switching, setSwitching] = useState(false);
  const [confirming, setConfirming] = useState(false);

  const loadStatus = useCallback(() => gateway.execute('backup.status'), []);
  const status = useLoad(loadStatus);
  const { reload } = status;

  useEffect(() => {
    const timer = setInterval(() => void reload(), AUTOMATIC_STATUS_MS);
    return () => clearInterval(timer);
  }, [reload]);

  const chooseFolder = async () => {
    const chosen = await chooseOpenPath({ directory: true });
    if (chosen) setFolder(chosen);
  };

  const enable = async (values: FormValues) => {
    setCallError('');
    await gateway.execute('backup.automatic', {
      enabled: true,
      directory: folder,
      minutes: Number(values.minutes),
      passphrase: values.passphrase,
    });
    setFolder('');
    onBackupWritten();
    await reload();
  };

  const disable = async () => {
    if (switching) return;
    setConfirming(false);
    setSwitching(true);
    setCallError('');
    try {
      await gateway.execute('backup.automatic', { enabled: false });
      await reload();
    } catch (error) {
      setCallError(errorText(error));
    } finally {
      setSwitching(false);
    }
  };

  const current = status.value;
  const shownError = callError || status.error || current?.error || '';

  return (
    <section className="card backup-panel" data-testid="automatic-backups">
      <header className="panel-head">
        <TimerReset size={20} aria-hidden />
        <h2>{t('Automatic encrypted backups')}</h2>
      </header>
      <p className="muted">
        {t(
          'Run backups while Korvel is open. Your passphrase stays in memory and is forgotten when the app closes. Re-enable after restarting. Keep your own copy of the passphrase.',
        )}
      </p>
      {!current && !status.error && <Spinner label={t('Loading local records…')} />}
      {current?.enabled && (
        <>
          <p className="automatic-state" data-testid="automatic-state">
            {`Enabled · every ${current.minutes ?? ''} minutes · ${current.directory ?? ''}`}
          </p>
          <div className="danger-row">
            <button
              type="button"
              className="button button-danger"
              onClick={() => setConfirming(true)}
              disabled={switching}
            >
              <TimerOff size={15} aria-hidden /> {t('Disable automatic backups')}
            </button>
          </div>
        </>
      )}
      {confirming && (
        <ConfirmDialog
          title={t('Disable automatic backups')}
          message={t(
            'No more backups are written on schedule. The passphrase is forgotten, so turning the schedule on again asks for the folder and the passphrase. Backup files already written stay where they are.',
          )}
          confirmLabel={t('Disable automatic backups')}
          onConfirm={disable}
          onCancel={() => setConfirming(false)}
        />
      )}
      {current && !current.enabled && (
        <>
          <div className="panel-actions">
            <button type="button" className="button" onClick={() => void chooseFolder()}>
              <FolderOpen size={15} aria-hidden /> {t('Choose backup folder')}
            </button>
            {folder && <p className="backup-path">{folder}</p>}
          </div>
          {folder && (
            <RecordForm
              fields={AUTOMATIC_FIELDS}
              submitLabel={t('Back up now and enable schedule')}
              onSubmit={enable}
            />
          )}
        </>
      )}
      {shownError && <Alert>{shownError}</Alert>}
    </section>
  );
}
