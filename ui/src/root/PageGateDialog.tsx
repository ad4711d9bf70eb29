import { Lock } from 'lucide-react';
import { Button } from '../kit/Button';
import { Modal } from '../kit/Modal';
import { GATED_PAGE_LABELS, useAppStore } from '../app/appStore';

/** The yes/no question of the page gate, shown while a gated page waits for an answer. */
export function PageGateDialog() {
  const page = useAppStore((state) => state.pendingGatePage);
  const confirm = useAppStore((state) => state.confirmGateAccess);
  const deny = useAppStore((state) => state.denyGateAccess);
  const label = page ? (GATED_PAGE_LABELS[page] ?? page) : '';

  return (
    <Modal open={page !== null} onClose={deny} title="ページはロックされています">
      <div className="flex flex-col items-center gap-3 text-center">
        <div className="flex h-12 w-12 items-center justify-center rounded-2xl bg-zinc-100 text-zinc-500 dark:bg-zinc-800 dark:text-zinc-400">
          <Lock className="h-5 w-5" aria-hidden="true" />
        </div>
        <p className="text-sm">「{label}」ページは現在ロックされています。</p>
        <p className="text-xs text-zinc-500 dark:text-zinc-400">
          使いますか？「はい」を押すとこのセッション中だけ表示されます。
        </p>
      </div>
      <div className="mt-5 grid grid-cols-2 gap-2">
        <Button variant="outline" onClick={deny}>
          いいえ
        </Button>
        <Button onClick={confirm}>はい</Button>
      </div>
    </Modal>
  );
}
