import { Plus, Trash2 } from 'lucide-react';
import { Button, Input } from '../../kit';
import type { CostRow } from './productDetail';

export interface CostRowsProps {
  rows: CostRow[];
  onChange: (rows: CostRow[]) => void;
  labelPlaceholder: string;
  /** Shown while there are no rows. */
  emptyText: string;
}

/** Editable label and amount rows with their remove buttons. */
export function CostRows({ rows, onChange, labelPlaceholder, emptyText }: CostRowsProps) {
  const change = (index: number, patch: Partial<CostRow>) =>
    onChange(rows.map((row, i) => (i === index ? { ...row, ...patch } : row)));
  return (
    <div className="space-y-2">
      {rows.length === 0 ? (
        <p className="py-2 text-xs text-zinc-500 dark:text-zinc-400">{emptyText}</p>
      ) : (
        rows.map((row, index) => (
          <div key={index} className="flex items-center gap-2" data-testid="cost-row">
            <Input
              aria-label="項目名"
              placeholder={labelPlaceholder}
              value={row.label}
              onChange={(event) => change(index, { label: event.target.value })}
            />
            <Input
              aria-label="金額"
              type="number"
              inputMode="numeric"
              min={0}
              placeholder="円"
              className="w-32 shrink-0 text-right"
              value={row.amount}
              onChange={(event) => change(index, { amount: event.target.value })}
            />
            <Button
              variant="dangerGhost"
              size="icon"
              aria-label="削除"
              className="shrink-0"
              onClick={() => onChange(rows.filter((_, i) => i !== index))}
            >
              <Trash2 aria-hidden="true" />
            </Button>
          </div>
        ))
      )}
    </div>
  );
}

/** Appends an empty row. */
export function AddCostRowButton({ rows, onChange }: Pick<CostRowsProps, 'rows' | 'onChange'>) {
  return (
    <Button variant="outline" size="sm" onClick={() => onChange([...rows, { label: '', amount: '' }])}>
      <Plus aria-hidden="true" /> 項目を追加
    </Button>
  );
}
