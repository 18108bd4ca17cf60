import { FolderOpen } from 'lucide-react';
import { useEffect, useState } from 'react';
import { registerPathPicker, type PathRequest } from '../gateway/native';
import { useI18n } from '../lib/useI18n';
import { Modal } from '../widgets/Modal';

const LAST_FOLDER_KEY = 'korvel_last_folder';
// The browser cannot see the file system, so the first suggestion is the system's temporary
// folder; after that, the folder the user chose last.
const FIRST_FOLDER = '/tmp';

interface Pending {
  request: PathRequest;
  resolve: (path: string | null) => void;
}

function splitDefault(defaultPath: string | undefined): { folder: string; name: string } {
  const remembered = localStorage.getItem(LAST_FOLDER_KEY) || FIRST_FOLDER;
  if (!defaultPath) return { folder: remembered, name: '' };
  const slash = defaultPath.lastIndexOf('/');
  if (slash < 0) return { folder: remembered, name: defaultPath };
  return { folder: defaultPath.slice(0, slash) || '/', name: defaultPath.slice(slash + 1) };
}

const joinPath = (folder: string, name: string) =>
  name ? `${folder.replace(/\/+$/, '')}/${name}` : folder;

/** In a browser, native file dialogs become this in-page path picker. */
export function PathPickerHost() {
  const { t } = useI18n();
  const [pending, setPending] = useState<Pending | null>(null);
  const [folder, setFolder] = useState('');
  const [name, setName] = useState('');

  useEffect(
    () =>
      registerPathPicker(
        (request) =>
          new Promise((resolve) => {
            const initial = splitDefault(request.options.defaultPath);
            setFolder(initial.folder);
            setName(initial.name);
            setPending({ request, resolve });
          }),
      ),
    [],
  );

  if (!pending) return null;
  const { request } = pending;
  const choosingFolder = request.mode === 'open' && request.options.directory;
  const extensions = (request.options.filters ?? []).flatMap((filter) => filter.extensions);

  const finish = (path: string | null) => {
    if (path) localStorage.setItem(LAST_FOLDER_KEY, folder.trim());
    pending.resolve(path);
    setPending(null);
  };

  const valid = folder.trim().startsWith('/') && (choosingFolder || name.trim() !== '');

  return (
    <Modal
      title={
        request.mode === 'save'
          ? t('Save file')
          : choosingFolder
            ? t('Choose folder')
            : t('Open file')
      }
      onClose={() => finish(null)}
      size="small"
      footer={
        <>
          <button type="button" className="button" onClick={() => finish(null)}>
            {t('Cancel')}
          </button>
          <button
            type="button"
            className="button button-primary"
            disabled={!valid}
            onClick={() => finish(joinPath(folder.trim(), choosingFolder ? '' : name.trim()))}
          >
            {request.mode === 'save' ? t('Save') : t('Choose')}
          </button>
        </>
      }
    >
      <div className="path-picker">
        <FolderOpen size={22} aria-hidden />
        <p className="muted">
          {t(
            'The browser cannot show this computer’s folders. Type the full path of the folder on this computer.',
          )}
        </p>
        <label className="field">
          <span>{t('Folder')}</span>
          <input
            value={folder}
            onChange={(e) => setFolder(e.target.value)}
            data-autofocus
            spellCheck={false}
          />
        </label>
        {!choosingFolder && (
          <label className="field">
            <span>{t('File name')}</span>
            <input value={name} onChange={(e) => setName(e.target.value)} spellCheck={false} />
          </label>
        )}
        {extensions.length > 0 && (
          <p className="field-help">
            {t('File type')}: {extensions.map((ext) => `.${ext}`).join(', ')}
          </p>
        )}
      </div>
    </Modal>
  );
}
