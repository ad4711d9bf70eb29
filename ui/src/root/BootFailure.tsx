import { RotateCw } from 'lucide-react';
import { useState } from 'react';
import { Button } from '../kit';

/** Shown over the splash screen when the start failed: the message and a retry. */
export function BootFailure({ message, onRetry }: { message: string; onRetry: () => Promise<void> }) {
  const [busy, setBusy] = useState(false);
  return (
    <div
      role="alert"
      className="fixed inset-x-0 bottom-16 mx-auto flex w-[28rem] flex-col items-center gap-3 rounded-xl border border-red-200 bg-white p-4 text-center shadow-sm dark:border-red-900 dark:bg-zinc-900"
    >
      <p className="text-sm font-medium text-red-600 dark:text-red-400">起動時の読み込みに失敗しました</p>
      <p className="break-all text-xs text-zinc-500 dark:text-zinc-400">{message}</p>
      <Button
        size="sm"
        disabled={busy}
        onClick={() => {
          setBusy(true);
          void onRetry().finally(() => setBusy(false));
        }}
      >
        <RotateCw />
        再試行
      </Button>
    </div>
  );
}
