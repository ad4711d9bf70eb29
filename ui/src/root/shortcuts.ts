import { useAppStore, type QuickAddKind } from '../app/appStore';

type ShortcutKeys = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey'>;

/**
 * Ctrl/Cmd+N opens the quick sale, Ctrl/Cmd+Shift+N the expense entry. The key value is matched
 * with the Shift state, so "N" typed under Caps Lock without Shift opens nothing; Alt is ignored.
 */
export function quickAddForShortcut(event: ShortcutKeys): QuickAddKind | null {
  if (!event.ctrlKey && !event.metaKey) return null;
  if (event.key === 'n' && !event.shiftKey) return 'sale';
  if (event.key === 'N' && event.shiftKey) return 'expense';
  return null;
}

/** Listens for the shortcuts on the window; returns the function that stops listening. */
export function installShortcuts(target: Window = window): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    const kind = quickAddForShortcut(event);
    if (!kind) return;
    event.preventDefault();
    useAppStore.getState().openQuickAdd(kind);
  };
  target.addEventListener('keydown', onKeyDown);
  return () => target.removeEventListener('keydown', onKeyDown);
}
