import { RefreshCw } from 'lucide-react';
import { mergeClassNames } from '../../kit/mergeClassNames';
import { SYNC_PHASE_LABELS, useSyncStatusStore, type SyncPhase } from '../../sync/syncStatusStore';
import { useAppStore } from '../appStore';
import { syncDotClass } from './navigation';

function statusLine(phase: SyncPhase, pendingCount: number): string {
  if (phase === 'online') {
    const upToDate = SYNC_PHASE_LABELS.online;
    return pendingCount === 0 ? upToDate : `${upToDate} · ${pendingCount}件待機中`;
  }
  return SYNC_PHASE_LABELS[phase] ?? SYNC_PHASE_LABELS.unconfigured;
}

/** The sidebar's sync status; a click asks for the settings page. */
export function SyncStatusBadge() {
  const phase = useSyncStatusStore((state) => state.phase);
  const pendingCount = useSyncStatusStore((state) => state.pendingCount);
  const requestPage = useAppStore((state) => state.requestPage);
  const live = phase === 'online' || phase === 'connecting';

  return (
    <button
      type="button"
      title="同期設定を開く"
      onClick={() => requestPage('settings')}
      className={mergeClassNames(
        'flex w-full items-center gap-2.5 rounded-xl border border-zinc-100 px-3 py-2 text-left transition-colors dark:border-zinc-800',
        live && 'border-emerald-100 bg-emerald-50/50 dark:border-emerald-900/40 dark:bg-emerald-950/20',
      )}
    >
      <span className="relative flex h-2 w-2 shrink-0">
        {phase === 'connecting' && (
          <span className="absolute inset-0 animate-ping rounded-full bg-amber-400 opacity-75" />
        )}
        <span className={mergeClassNames('relative h-2 w-2 rounded-full', syncDotClass(phase))} />
      </span>
      <span className="min-w-0 flex-1">
        <span className="block truncate text-[11px] font-medium">{live ? '同期しています' : 'クラウド同期'}</span>
        <span className="block truncate text-[10px] text-zinc-400">{statusLine(phase, pendingCount)}</span>
      </span>
      {phase === 'connecting' && (
        <RefreshCw className="h-3 w-3 shrink-0 animate-spin text-zinc-400" aria-hidden="true" />
      )}
    </button>
  );
}
