import { isBrowser, on } from '../bridge';
import { bytesFromBase64 } from '../bridge/base64';

/** A file the session hands to the page instead of saving it (browser mode). */
interface Download {
  fileName: string;
  contentType: string;
  base64: string;
}

const RELEASE_AFTER_MS = 10_000;

/** Offers each download through a temporary link that is clicked, removed and later released. */
export function offerDownloads(): void {
  if (!isBrowser()) return;
  on('download', (data) => {
    const { fileName, contentType, base64 } = data as Download;
    const url = URL.createObjectURL(new Blob([bytesFromBase64(base64)], { type: contentType }));
    const link = document.createElement('a');
    link.href = url;
    link.download = fileName;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), RELEASE_AFTER_MS);
  });
}
