import { Plus } from 'lucide-react';
import { useState } from 'react';
import { askYesNo } from '../../app/askYesNo';
import { useDataStore } from '../../app/dataStore';
import { formatYen } from '../../app/format';
import { showToast } from '../../app/toastStore';
import { call } from '../../bridge';
import { Button, RowActions } from '../../kit';
import { BatchDialog } from './BatchDialog';
import type { DetailBatch } from './productDetail';

export interface ProductionBatchesEditorProps {
  productId: number;
  batches: DetailBatch[];
}

function BatchPanel({ batch, onEdit, onDelete }: { batch: DetailBatch; onEdit: () => void; onDelete: () => void }) {
  return (
    <div className="rounded-xl border border-zinc-200 p-3 dark:border-zinc-800" data-testid="batch-panel">
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <span className="font-medium">{batch.batchName}</span>
          <span className="ml-2 text-xs text-zinc-500 dark:text-zinc-400">
            {`${batch.quantity}枚`}
            {batch.note !== '' && `・${batch.note}`}
          </span>
        </div>
        <RowActions onEdit={onEdit} onDelete={onDelete} />
      </div>
      {batch.costItems.length > 0 && (
        <div className="mt-1 flex flex-wrap gap-x-3 gap-y-1 text-xs text-zinc-500 dark:text-zinc-400">
          {batch.costItems.map((item) => (
            <span key={item.id}>{`${item.label} ${formatYen(item.amount)}`}</span>
          ))}
        </div>
      )}
      <div className="mt-2 flex items-center justify-between border-t border-zinc-100 pt-2 text-xs dark:border-zinc-800">
        <span className="text-zinc-500 dark:text-zinc-400">ロット合計</span>
        <span className="font-medium tabular-nums">{`${formatYen(batch.totalCost)} ・ 1枚あたり ${formatYen(batch.pieceCost)}`}</span>
      </div>
    </div>
  );
}

/** A product's production lots with the cost lines of each whole lot. */
export function ProductionBatchesEditor({ productId, batches }: ProductionBatchesEditorProps) {
  const refreshProducts = useDataStore((state) => state.refreshProducts);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [editing, setEditing] = useState<DetailBatch | null>(null);

  const open = (batch: DetailBatch | null) => {
    setEditing(batch);
    setDialogOpen(true);
  };

  const remove = async (batch: DetailBatch) => {
    if (!(await askYesNo(`「${batch.batchName}」を削除しますか？`))) return;
    try {
      await call('repository.deleteBatch', { id: batch.id });
      await refreshProducts();
      showToast('info', 'ロットを削除しました');
    } catch (error) {
      console.error('batch delete failed', error);
      showToast('error', 'ロットの削除に失敗しました');
    }
  };

  return (
    <div className="space-y-3" data-testid="batches-editor">
      {batches.length === 0 ? (
        <p className="py-2 text-xs text-zinc-500 dark:text-zinc-400">
          ロット（生産単位）がありません。生産ロットごとに原価を記録できます
        </p>
      ) : (
        batches.map((batch) => (
          <BatchPanel key={batch.id} batch={batch} onEdit={() => open(batch)} onDelete={() => void remove(batch)} />
        ))
      )}
      <Button variant="outline" size="sm" onClick={() => open(null)}>
        <Plus aria-hidden="true" /> ロットを追加
      </Button>
      <BatchDialog open={dialogOpen} onClose={() => setDialogOpen(false)} productId={productId} editing={editing} />
    </div>
  );
}
