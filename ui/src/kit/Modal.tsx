import { X } from 'lucide-react';
import { useEffect, useId, type ReactNode } from 'react';
import { Button } from './Button';
import { mergeClassNames } from './mergeClassNames';

export interface ModalProps {
  open: boolean;
  /** Asks to close; the owner closes the dialog by setting open to false. */
  onClose: () => void;
  title?: string;
  description?: string;
  children?: ReactNode;
  wide?: boolean;
}

/** The dialog shell: a dimmed layer over the window holding one centred dialog. */
export function Modal({ open, onClose, title, description, children, wide }: ModalProps) {
  const titleId = useId();

  useEffect(() => {
    if (!open) return undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [open, onClose]);

  if (!open) return null;
  return (
    <div
      className="fixed inset-0 z-50 flex animate-overlay-in items-center justify-center bg-black/45 p-6 backdrop-blur-[2px]"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={title ? titleId : undefined}
        className={mergeClassNames(
          'flex max-h-[88vh] w-full animate-pop-in flex-col rounded-2xl border border-zinc-200 bg-white shadow-2xl',
          'dark:border-zinc-800 dark:bg-zinc-900',
          wide ? 'max-w-3xl' : 'max-w-lg',
        )}
      >
        {title && (
          <div className="flex items-start justify-between gap-4 border-b border-zinc-100 px-6 py-4 dark:border-zinc-800">
            <div className="min-w-0">
              <h2 id={titleId} className="text-base font-semibold">
                {title}
              </h2>
              {description && <p className="mt-0.5 text-xs text-zinc-500">{description}</p>}
            </div>
            <Button variant="ghost" size="icon" aria-label="閉じる" onClick={onClose} className="-mr-2 -mt-1 shrink-0">
              <X />
            </Button>
          </div>
        )}
        <div className="overflow-y-auto px-6 py-5">{children}</div>
      </div>
    </div>
  );
}
