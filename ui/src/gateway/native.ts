// Window and file-dialog operations. The desktop shell answers them natively; in a browser
// (serve) the window is the browser's own and file dialogs become in-page path pickers.

import { gateway } from './gateway';

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface OpenDialogOptions {
  defaultPath?: string;
  filters?: FileFilter[];
  directory?: boolean;
}

export type PathRequest =
  { mode: 'save'; options: SaveDialogOptions } | { mode: 'open'; options: OpenDialogOptions };

/** Shows an in-page picker and resolves with the chosen path, or null when cancelled. */
export type PathPicker = (request: PathRequest) => Promise<string | null>;

let inPagePicker: PathPicker | null = null;

/** The frame registers its picker while mounted; returns the unregister function. */
export function registerPathPicker(picker: PathPicker): () => void {
  inPagePicker = picker;
  return () => {
    if (inPagePicker === picker) inPagePicker = null;
  };
}

async function choosePath(request: PathRequest): Promise<string | null> {
  if (gateway.bridgeKind === 'desktop') {
    const command = request.mode === 'save' ? 'dialog_save' : 'dialog_open';
    const path = await gateway.invokeNative(command, { ...request.options });
    return typeof path === 'string' && path !== '' ? path : null;
  }
  if (!inPagePicker) return null;
  return inPagePicker(request);
}

/** A path to write to, or null when the user cancelled. */
export const chooseSavePath = (options: SaveDialogOptions) => choosePath({ mode: 'save', options });

/** An existing file or folder, or null when the user cancelled. */
export const chooseOpenPath = (options: OpenDialogOptions) => choosePath({ mode: 'open', options });

export type ResizeDirection =
  'North' | 'South' | 'East' | 'West' | 'NorthEast' | 'NorthWest' | 'SouthEast' | 'SouthWest';

/** Whether the page draws its own window buttons and edges (only inside the desktop window). */
export const drawsWindowFrame = () => gateway.bridgeKind === 'desktop';

// Window operations have nothing useful to report; a failure leaves the window as it was.
const windowCommand = (command: string, args: Record<string, unknown> = {}) => {
  gateway.invokeNative(command, args).catch(() => undefined);
};

export const windowControls = {
  minimize: () => windowCommand('window_minimize'),
  toggleMaximize: () => windowCommand('window_toggle_maximize'),
  close: () => windowCommand('window_close'),
  startDrag: () => windowCommand('window_start_drag'),
  startResize: (direction: ResizeDirection) => windowCommand('window_start_resize', { direction }),
};
