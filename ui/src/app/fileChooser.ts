import { call, isBrowser } from '../bridge';
import { base64FromBytes } from '../bridge/base64';

// Set by the test hook: while an open path is set, the core answers open dialogs with it and
// the browser's chooser stays closed.
let mockOpenPathSet = false;

export function noteMockOpenPath(path: string | null): void {
  mockOpenPathSet = path !== null;
}

/**
 * The browser's own file chooser for files matching `accept` (an input's accept list). Resolves to
 * the picked file, or null when the user closes the chooser without one.
 */
export function chooseBrowserFile(accept: string): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    input.hidden = true;
    const settle = (file: File | null) => {
      input.remove();
      resolve(file);
    };
    input.addEventListener('change', () => settle(input.files?.[0] ?? null), { once: true });
    input.addEventListener('cancel', () => settle(null), { once: true });
    document.body.appendChild(input);
    input.click();
  });
}

/**
 * Runs a command of the core that opens a file dialog. In browser mode the user picks the file in
 * the browser's chooser first; its bytes become a file of the session, which answers the
 * command's dialog. A closed chooser answers null, as a cancelled dialog does, and runs nothing.
 */
export async function withChosenFile<T>(accept: string, command: () => Promise<T | null>): Promise<T | null> {
  if (!isBrowser() || mockOpenPathSet) return command();
  const file = await chooseBrowserFile(accept);
  if (file === null) return null;
  const base64 = base64FromBytes(new Uint8Array(await file.arrayBuffer()));
  await call('session.keepPickedFile', { fileName: file.name, base64 });
  return command();
}
