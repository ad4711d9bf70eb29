import * as Dialog from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import { useEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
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
  /**
   * What Enter in a single-line box of the dialog does: the dialog's main action, as its main
   * button would. Left out while that button is disabled, so Enter does nothing then either.
   */
  onEnter?: () => void;
}

/** Input types that hold one line, where Enter has no use of its own. */
const SINGLE_LINE_TYPES = new Set([
  'text',
  'search',
  'email',
  'tel',
  'url',
  'password',
  'number',
  'date',
  'month',
  'week',
  'time',
  'datetime-local',
]);

/** Enter that commits an input method's composition (Japanese kana to kanji) is not a save. */
function isCompositionKey(event: KeyboardEvent): boolean {
  return event.nativeEvent.isComposing || event.keyCode === 229;
}

/**
 * Where focus goes when a dialog opens: the control marked data-autofocus, else the first form
 * control of the body, else the body's first button; the close button only when the body has none.
 */
function initialFocusTarget(content: HTMLElement): HTMLElement | null {
  const body = content.querySelector<HTMLElement>('[data-modal-body]');
  const enabled = ':not([disabled]):not([type="hidden"])';
  return (
    content.querySelector<HTMLElement>('[data-autofocus]') ??
    body?.querySelector<HTMLElement>(`input${enabled}, select${enabled}, textarea${enabled}`) ??
    body?.querySelector<HTMLElement>(`button${enabled}, a[href]`) ??
    null
  );
}

/**
 * The dialog shell: a dimmed layer over the window holding one centred dialog. The dialog takes
 * focus when it opens and keeps it inside, the page behind is hidden from assistive technology
 * and from the pointer, and focus goes back to the control that had it when the dialog closes.
 */
export function Modal({ open, onClose, title, description, children, wide, onEnter }: ModalProps) {
  const opener = useRef<HTMLElement | null>(null);

  // Escape reaches every open dialog, not only the topmost one, so it is heard on the window
  // rather than through the layer stack (whose own Escape handling is turned off below).
  useEffect(() => {
    if (!open) return undefined;
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [open, onClose]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!onEnter || event.key !== 'Enter' || isCompositionKey(event)) return;
    const target = event.target;
    // A box inside a form is left to the form's own submission.
    if (!(target instanceof HTMLInputElement) || target.form || !SINGLE_LINE_TYPES.has(target.type)) return;
    event.preventDefault();
    onEnter();
  };

  return (
    <Dialog.Root
      open={open}
      onOpenChange={(next) => {
        if (!next) onClose();
      }}
    >
      <Dialog.Portal>
        <Dialog.Overlay
          className="fixed inset-0 z-50 flex animate-overlay-in items-center justify-center bg-black/45 p-6 backdrop-blur-[2px]"
          onClick={(event) => {
            if (event.target === event.currentTarget) onClose();
          }}
        >
          <Dialog.Content
            // The description, when there is one, is tied to the dialog by its own element.
            aria-describedby={undefined}
            onOpenAutoFocus={(event) => {
              opener.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
              const target = initialFocusTarget(event.currentTarget as HTMLElement);
              if (target) {
                event.preventDefault();
                target.focus();
              }
            }}
            onCloseAutoFocus={(event) => {
              event.preventDefault();
              if (opener.current?.isConnected) opener.current.focus();
              opener.current = null;
            }}
            onEscapeKeyDown={(event) => event.preventDefault()}
            // A press outside the dialog closes it only on the overlay (its click, above); a press
            // on a notification lying over the page leaves the dialog open.
            onPointerDownOutside={(event) => event.preventDefault()}
            onKeyDown={onKeyDown}
            className={mergeClassNames(
              'flex max-h-[88vh] w-full animate-pop-in flex-col rounded-2xl border border-zinc-200 bg-white shadow-2xl focus:outline-none',
              'dark:border-zinc-800 dark:bg-zinc-900',
              wide ? 'max-w-3xl' : 'max-w-lg',
            )}
          >
            {title && (
              <div className="flex items-start justify-between gap-4 border-b border-zinc-100 px-6 py-4 dark:border-zinc-800">
                <div className="min-w-0">
                  <Dialog.Title className="text-base font-semibold">{title}</Dialog.Title>
                  {description && (
                    <Dialog.Description className="mt-0.5 text-xs text-zinc-500 dark:text-zinc-400">
                      {description}
                    </Dialog.Description>
                  )}
                </div>
                <Button
                  variant="ghost"
                  size="icon"
                  aria-label="閉じる"
                  onClick={onClose}
                  className="-mr-2 -mt-1 shrink-0"
                >
                  <X />
                </Button>
              </div>
            )}
            <div data-modal-body="" className="overflow-y-auto px-6 py-5">
              {children}
            </div>
          </Dialog.Content>
        </Dialog.Overlay>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
