import type { ReactNode } from 'react';
import { Sidebar } from './Sidebar';

/** The window frame of every page: the sidebar and the scrolling main area. */
export function AppLayout({ children }: { children: ReactNode }) {
  return (
    <div className="flex h-full bg-zinc-50 text-zinc-900 dark:bg-zinc-950 dark:text-zinc-100">
      <Sidebar />
      <main className="min-w-0 flex-1 overflow-y-auto">
        <div className="mx-auto max-w-6xl p-8">{children}</div>
      </main>
    </div>
  );
}
