import { Plus } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { mergeClassNames } from '../../kit/mergeClassNames';
import { useAppStore } from '../appStore';
import { QUICK_ADD_ITEMS } from './navigation';

/** The quick-entry button with its pop-up of entry kinds. */
export function QuickAddMenu({ className }: { className?: string }) {
  const [open, setOpen] = useState(false);
  const openQuickAdd = useAppStore((state) => state.openQuickAdd);
  const container = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const onMouseDown = (event: MouseEvent) => {
      if (!container.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onMouseDown);
    return () => document.removeEventListener('mousedown', onMouseDown);
  }, []);

  return (
    <div ref={container} className={mergeClassNames('relative', className)}>
      {open && (
        <div
          role="menu"
          className="absolute bottom-full left-0 right-0 mb-2 animate-pop-in overflow-hidden rounded-xl border border-zinc-200 bg-white py-1 shadow-lg dark:border-zinc-700 dark:bg-zinc-900"
        >
          {QUICK_ADD_ITEMS.map(({ key, label, icon: Icon }) => (
            <button
              key={key}
              type="button"
              role="menuitem"
              onClick={() => {
                openQuickAdd(key);
                setOpen(false);
              }}
              className="flex w-full items-center gap-2.5 px-4 py-2.5 text-left text-sm text-zinc-700 hover:bg-zinc-50 dark:text-zinc-200 dark:hover:bg-zinc-800"
            >
              <Icon className="h-4 w-4 shrink-0 text-zinc-400" aria-hidden="true" />
              {label}
            </button>
          ))}
        </div>
      )}
      <button
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((value) => !value)}
        className="flex w-full items-center justify-center gap-2 rounded-xl bg-zinc-900 py-2.5 text-sm font-medium text-white shadow-sm transition-colors hover:bg-zinc-700 dark:bg-white dark:text-zinc-900 dark:hover:bg-zinc-200"
      >
        <Plus className="h-4 w-4" aria-hidden="true" />
        クイック登録
      </button>
    </div>
  );
}
