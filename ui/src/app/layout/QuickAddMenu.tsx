import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { Plus } from 'lucide-react';
import { useRef, useState } from 'react';
import { mergeClassNames } from '../../kit/mergeClassNames';
import { useAppStore } from '../appStore';
import { QUICK_ADD_ITEMS } from './navigation';

/**
 * The quick-entry button with its pop-up of entry kinds: a menu that answers the arrow keys,
 * Home, End and Escape. A press outside closes it and still reaches what was pressed.
 */
export function QuickAddMenu({ className }: { className?: string }) {
  const [open, setOpen] = useState(false);
  const openQuickAdd = useAppStore((state) => state.openQuickAdd);
  const trigger = useRef<HTMLButtonElement>(null);

  return (
    <div className={mergeClassNames('relative', className)}>
      <DropdownMenu.Root open={open} onOpenChange={setOpen} modal={false}>
        <DropdownMenu.Trigger
          ref={trigger}
          className="flex w-full items-center justify-center gap-2 rounded-xl bg-zinc-900 py-2.5 text-sm font-medium text-white shadow-sm transition-colors hover:bg-zinc-700 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-zinc-400 dark:bg-white dark:text-zinc-900 dark:hover:bg-zinc-200"
        >
          <Plus className="h-4 w-4" aria-hidden="true" />
          クイック登録
        </DropdownMenu.Trigger>
        <DropdownMenu.Content
          side="top"
          sideOffset={8}
          avoidCollisions={false}
          className="z-40 w-[var(--radix-dropdown-menu-trigger-width)] animate-pop-in overflow-hidden rounded-xl border border-zinc-200 bg-white py-1 shadow-lg focus:outline-none dark:border-zinc-700 dark:bg-zinc-900"
        >
          {QUICK_ADD_ITEMS.map(({ key, label, icon: Icon }) => (
            <DropdownMenu.Item
              key={key}
              onSelect={() => {
                // Focus goes back to the menu's button first, so the entry's dialog returns it
                // there when it closes (the menu, having lost focus, leaves it where it is).
                trigger.current?.focus();
                openQuickAdd(key);
              }}
              className="flex w-full cursor-default items-center gap-2.5 px-4 py-2.5 text-left text-sm text-zinc-700 outline-none hover:bg-zinc-50 data-[highlighted]:bg-zinc-50 dark:text-zinc-200 dark:hover:bg-zinc-800 dark:data-[highlighted]:bg-zinc-800"
            >
              <Icon className="h-4 w-4 shrink-0 text-zinc-400" aria-hidden="true" />
              {label}
            </DropdownMenu.Item>
          ))}
        </DropdownMenu.Content>
      </DropdownMenu.Root>
    </div>
  );
}
