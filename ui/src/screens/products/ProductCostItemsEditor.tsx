import { useEffect, useRef, useState } from 'react';
import { useDataStore } from '../../app/dataStore';
import { formatYen } from '../../app/format';
import type { CostItem } from '../../app/records';
import { showToast } from '../../app/toastStore';
import { useUnchanged } from '../../app/useUnchanged';
import { call } from '../../bridge';
import { readNumberBox } from '../../dialogs/formValues';
import { refusalText } from '../../dialogs/refusals';
import { Button } from '../../kit';
import { AddCostRowButton, CostRows } from './CostRows';
import { keptCostRows, useCostFigures, type CostFigures, type CostRow } from './productDetail';

export interface ProductCostItemsEditorProps {
  productId: number;
  initial: CostItem[];
  onSaved: () => void;
}

function rowsOf(items: Pick<CostItem, 'label' | 'unitAmount'>[]): CostRow[] {
  return items.map((item) => ({ label: item.label, amount: String(item.unitAmount) }));
}

/**
 * A product's per-piece cost items; a save replaces all of them. While rows are edited and not yet
 * saved, reloads of the stored items (a refresh of any record, a sync pull) leave them as typed;
 * otherwise the rows follow the stored items.
 */
export function ProductCostItemsEditor({ productId, initial, onSaved }: ProductCostItemsEditorProps) {
  const refreshProducts = useDataStore((state) => state.refreshProducts);
  const [rows, setRows] = useState(() => rowsOf(initial));
  const [saving, setSaving] = useState(false);
  // Edits typed so far, and how many of them the rows held when they last matched the stored items.
  const edits = useRef(0);
  const clean = useRef(0);
  const { total } = useCostFigures(rows.map((row) => row.amount));
  // A fresh answer with the same items keeps its identity, so only a change of the items reloads.
  const stored = useUnchanged(initial);

  useEffect(() => {
    if (edits.current === clean.current) setRows(rowsOf(stored));
  }, [stored]);

  const edit = (next: CostRow[]) => {
    edits.current += 1;
    setRows(next);
  };

  const save = async () => {
    if (saving) return;
    const kept = keptCostRows(rows, readNumberBox);
    if (kept.length === 0) {
      showToast('error', '原価項目を入力してください');
      return;
    }
    setSaving(true);
    const editsSaved = edits.current;
    try {
      // The total of the rows being saved, as the footer shows it once the core has read them; the
      // footer itself may still show the figure of an earlier keystroke.
      const figures = await call<CostFigures>('calc.costFigures', { amounts: rows.map((row) => row.amount) });
      const items = kept.map((row) => ({ label: row.label, unitAmount: row.amount }));
      await call('repository.replaceCostItems', { productId, items });
      // Saved: the rows are the stored items now and follow them from here on, unless they were
      // edited again while the save was under way.
      if (edits.current === editsSaved) {
        clean.current = editsSaved;
        setRows(rowsOf(items));
      }
      await refreshProducts();
      showToast('success', '商品原価を保存しました', `1個あたり ${formatYen(figures.total)}`);
      onSaved();
    } catch (error) {
      console.error('cost save failed', error);
      showToast('error', refusalText(error, '商品原価の保存に失敗しました'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="space-y-4" data-testid="cost-items-editor">
      <CostRows
        rows={rows}
        onChange={edit}
        labelPlaceholder="項目名（例: 本体仕入）"
        emptyText="原価項目がありません。「項目を追加」から 本体仕入・印刷・タグ などを登録してください"
      />
      <div className="flex items-end justify-between gap-3 border-t border-zinc-100 pt-3 dark:border-zinc-800">
        <AddCostRowButton rows={rows} onChange={edit} />
        <div className="flex items-end gap-3">
          <div className="text-right">
            <div className="text-[11px] text-zinc-500 dark:text-zinc-400">1個あたり商品原価</div>
            <div className="text-lg font-semibold tabular-nums" data-testid="cost-items-total">
              {formatYen(total)}
            </div>
          </div>
          <Button onClick={() => void save()} disabled={saving}>
            {saving ? '保存中…' : '保存'}
          </Button>
        </div>
      </div>
    </div>
  );
}
