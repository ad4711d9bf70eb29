import { Lock } from 'lucide-react';
import { mergeClassNames } from '../../kit/mergeClassNames';
import { isPageGated, useAppStore } from '../appStore';
import { NAV_ITEMS } from './navigation';
import { QuickAddMenu } from './QuickAddMenu';
import { SyncStatusBadge } from './SyncStatusBadge';

/** The left column: brand, navigation, sync status and quick entry. */
export function Sidebar() {
  const page = useAppStore((state) => state.page);
  const unlockedPages = useAppStore((state) => state.unlockedPages);
  const requestPage = useAppStore((state) => state.requestPage);
  const companyName = useAppStore((state) => (state.settings ? state.settings.companyName : 'VELMORA'));

  return (
    <aside className="flex h-full w-56 shrink-0 flex-col border-r border-zinc-200 bg-white dark:border-zinc-800 dark:bg-zinc-950">
      <div className="flex h-16 shrink-0 items-center gap-3 px-5">
        <div className="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg bg-zinc-900 dark:bg-white">
          <span className="text-[13px] font-bold text-white dark:text-zinc-900">VEL</span>
        </div>
        <div className="min-w-0">
          <div className="truncate text-sm font-semibold" data-testid="company-name">
            {companyName}
          </div>
          <div className="text-[10px] uppercase tracking-[0.2em] text-zinc-400">Finance</div>
        </div>
      </div>

      <nav className="flex min-h-0 flex-1 flex-col gap-0.5 overflow-y-auto p-3">
        {NAV_ITEMS.map(({ key, label, icon: Icon }) => {
          const current = key === page;
          const locked = isPageGated(key) && !unlockedPages.has(key);
          return (
            <button
              key={key}
              type="button"
              aria-current={current ? 'page' : undefined}
              onClick={() => requestPage(key)}
              className={mergeClassNames(
                'group flex w-full items-center gap-3 rounded-xl px-3 py-2 text-left text-sm transition-colors',
                current
                  ? 'bg-zinc-100 font-medium text-zinc-900 dark:bg-zinc-800/80 dark:text-zinc-50'
                  : 'text-zinc-500 hover:bg-zinc-50 hover:text-zinc-900 dark:text-zinc-400 dark:hover:bg-zinc-900 dark:hover:text-zinc-100',
              )}
            >
              <Icon
                className={mergeClassNames(
                  'h-4 w-4 shrink-0',
                  current ? 'text-zinc-900 dark:text-zinc-100' : 'text-zinc-400',
                )}
                aria-hidden="true"
              />
              <span className="flex-1 truncate">{label}</span>
              {locked ? (
                <Lock className="h-3 w-3 shrink-0 text-zinc-300 dark:text-zinc-600" aria-hidden="true" />
              ) : (
                current && <span className="h-1.5 w-1.5 shrink-0 rounded-full bg-zinc-900 dark:bg-white" />
              )}
            </button>
          );
        })}
      </nav>

      <div className="shrink-0 border-t border-zinc-100 p-3 dark:border-zinc-800">
        <SyncStatusBadge />
        <QuickAddMenu className="mt-2" />
        <div className="mt-3 text-[10px] uppercase tracking-[0.2em] text-zinc-300 dark:text-zinc-600">
          VELMORA Finance · v0.2 · ⌘N 売上 / ⌘⇧N 経費
        </div>
      </div>
    </aside>
  );
}
