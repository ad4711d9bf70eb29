import { useEffect } from 'react';
import { formatYen } from '../../app/format';
import type { ProductionBatch } from '../../app/records';
import { showToast } from '../../app/toastStore';
import { useEntrySave } from '../../dialogs/entrySave';
import { readNumberBox } from '../../dialogs/formValues';
import { useDialogForm } from '../../dialogs/useDialogForm';
import { Button, Field, Input, Modal, Textarea } from '../../kit';
import { AddCostRowButton, CostRows } from './CostRows';
import { keptCostRows, useCostFigures, type CostRow } from './productDetail';

interface BatchForm {
  batchName: string;
  quantity: string;
  note: string;
  costItems: CostRow[];
}

const EMPTY_BATCH_FORM: BatchForm = { batchName: '', quantity: '', note: '', costItems: [] };

function formOf(batch: ProductionBatch | null): BatchForm {
  if (!batch) return EMPTY_BATCH_FORM;
  return {
    batchName: batch.batchName,
    quantity: String(batch.quantity),
    note: batch.note,
    costItems: batch.costItems.map((item) => ({ label: item.label, amount: String(item.amount) })),
  };
}

export interface BatchDialogProps {
  open: boolean;
  onClose: () => void;
  productId: number;
  /** The lot to edit; none for a new lot. */
  editing: ProductionBatch | null;
}

/** A production lot: its name, pieces, note and the cost lines of the whole lot. */
export function BatchDialog({ open, onClose, productId, editing }: BatchDialogProps) {
  const { form, setForm } = useDialogForm(open, editing, formOf);
  // The core's rule set and whole-number checks speak for themselves; a failed write says so.
  const {
    message,
    setMessage,
    busy,
    save: saveBatch,
  } = useEntrySave('batches.save', 'batch save failed', () => 'ロットの保存に失敗しました');
  const { total, perPiece } = useCostFigures(
    form.costItems.map((row) => row.amount),
    form.quantity,
  );

  useEffect(() => {
    if (open) setMessage(null);
  }, [open, editing, setMessage]);

  const update = (patch: Partial<BatchForm>) => setForm((current) => ({ ...current, ...patch }));

  const save = () => {
    const input = {
      batchName: form.batchName.trim(),
      quantity: readNumberBox(form.quantity),
      note: form.note,
      costItems: keptCostRows(form.costItems, readNumberBox),
    };
    // A lot keeps the product it was made for.
    const full = editing ? input : { productId, ...input };
    return saveBatch({ input: full, id: editing?.id }, () => {
      showToast('success', editing ? 'ロットを更新しました' : 'ロットを登録しました');
      onClose();
    });
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      onEnter={busy ? undefined : () => void save()}
      title={editing ? 'ロットを編集' : '＋ ロットを追加'}
      description="生産ロットごとの数量とコストを登録します。1枚あたり原価は自動計算されます。"
    >
      <div className="space-y-4">
        <div className="grid grid-cols-2 gap-3">
          <Field label="ロット名">
            <Input
              data-autofocus
              placeholder="第1ロット"
              value={form.batchName}
              onChange={(event) => update({ batchName: event.target.value })}
            />
          </Field>
          <Field label="数量 (枚)">
            <Input
              type="number"
              inputMode="numeric"
              min={1}
              placeholder="100"
              value={form.quantity}
              onChange={(event) => update({ quantity: event.target.value })}
            />
          </Field>
        </div>
        <div className="space-y-2">
          <div className="text-xs font-medium tracking-wide text-zinc-500 dark:text-zinc-400">コスト項目</div>
          <CostRows
            rows={form.costItems}
            onChange={(costItems) => update({ costItems })}
            labelPlaceholder="項目名（例: 製造費）"
            emptyText="製造費・印刷・タグ・送料 などを追加してください"
          />
          <AddCostRowButton rows={form.costItems} onChange={(costItems) => update({ costItems })} />
        </div>
        <Field label="メモ">
          <Textarea
            rows={2}
            placeholder="生産時期など"
            value={form.note}
            onChange={(event) => update({ note: event.target.value })}
          />
        </Field>
        <div className="grid grid-cols-2 gap-3 rounded-xl bg-zinc-50 p-3 dark:bg-zinc-950" data-testid="batch-summary">
          <div>
            <div className="text-[11px] text-zinc-500 dark:text-zinc-400">ロット合計</div>
            <div className="font-semibold tabular-nums">{formatYen(total)}</div>
          </div>
          <div>
            <div className="text-[11px] text-zinc-500 dark:text-zinc-400">1枚あたり原価（自動計算）</div>
            <div className="font-semibold tabular-nums text-emerald-600 dark:text-emerald-400">
              {formatYen(perPiece)}
            </div>
          </div>
        </div>
        {message && (
          <div
            role="alert"
            className="rounded-xl border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-700 dark:border-red-900 dark:bg-red-950 dark:text-red-300"
          >
            {message}
          </div>
        )}
        <div className="flex justify-end gap-2 pt-2">
          <Button variant="outline" onClick={onClose} disabled={busy}>
            キャンセル
          </Button>
          <Button onClick={() => void save()} disabled={busy}>
            {busy ? '保存中…' : '保存'}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
