import { useEffect, useState } from 'react';
import { call, isDesktopShell } from '../bridge';
import { withChosenFile } from '../app/fileChooser';
import { showToast } from '../app/toastStore';
import { mergeClassNames } from '../kit';

export type AttachmentKind = 'receipt' | 'image' | 'logo';

/** What the browser's chooser offers for each kind; the core checks the picked file's type again. */
const CHOOSER_ACCEPT: Record<AttachmentKind, string> = {
  receipt: '.png,.jpg,.jpeg,.pdf,.webp',
  image: '.png,.jpg,.jpeg,.webp',
  logo: '.png,.jpg,.jpeg,.webp',
};

/**
 * Lets the user pick a file of the kind; the core copies it into the configuration folder at
 * once. Resolves to the copy's full path, or null when the dialog was cancelled.
 */
export function pickAttachment(kind: AttachmentKind): Promise<string | null> {
  return withChosenFile(CHOOSER_ACCEPT[kind], () => call<string | null>('attachments.pick', { kind }));
}

/**
 * Lets the user pick a logo; a failure is reported ("ロゴの読み込みに失敗しました") and, like a
 * cancelled dialog, resolves to null.
 */
export async function pickLogo(): Promise<string | null> {
  try {
    return await pickAttachment('logo');
  } catch (error) {
    console.error('logo select failed', error);
    showToast('error', 'ロゴの読み込みに失敗しました');
    return null;
  }
}

/** The desktop shell's address of a local file (it serves only files of the configuration folder). */
export function localFileUrl(path: string): string {
  return 'velmora-file://localhost/' + encodeURIComponent(path);
}

/** An address the page can load the image from; null while there is none to show. */
export function useImageSource(path: string): string | null {
  const [source, setSource] = useState<string | null>(null);
  useEffect(() => {
    if (!path) {
      setSource(null);
      return undefined;
    }
    if (isDesktopShell()) {
      setSource(localFileUrl(path));
      return undefined;
    }
    // Browser mode keeps its files in the session: the core hands the image over as a data URL.
    let current = true;
    setSource(null);
    call<string | null>('attachments.imageDataUrl', { path }).then(
      (url) => current && setSource(url),
      (error: unknown) => {
        console.error('image read failed', error);
        if (current) setSource(null);
      },
    );
    return () => {
      current = false;
    };
  }, [path]);
  return source;
}

/** A square preview of an attached image, or the pale "VEL" mark without one. */
export function ImagePreview({ path, alt, className }: { path: string; alt: string; className?: string }) {
  const source = useImageSource(path);
  const [failed, setFailed] = useState<string | null>(null);
  const shown = source !== null && failed !== source;
  return (
    <div
      className={mergeClassNames(
        'flex shrink-0 items-center justify-center overflow-hidden rounded-xl border border-zinc-200 bg-zinc-50 dark:border-zinc-800 dark:bg-zinc-950',
        className,
      )}
    >
      {shown ? (
        <img src={source} alt={alt} className="h-full w-full object-contain" onError={() => setFailed(source)} />
      ) : (
        <span className="text-2xl font-bold text-zinc-500 dark:text-zinc-400">VEL</span>
      )}
    </div>
  );
}
