import { Pencil, Trash2 } from 'lucide-react';
import { useEffect, useState, type FormEvent } from 'react';
import { call } from '../../bridge';
import { saveEntry } from '../../dialogs/entrySave';
import { askYesNo } from '../../app/askYesNo';
import { useDataStore } from '../../app/dataStore';
import type { ExpenseCategory } from '../../app/records';
import { showToast } from '../../app/toastStore';
import { CATEGORY_KIND_LABELS, type CategoryKind } from '../../app/vocabulary';
import { Badge, Button, Field, Input, Modal, Select } from '../../kit';

interface CategoryForm {
  name: string;
  kind: CategoryKind;
  editing: ExpenseCategory | null;
  error: string | null;
}

const EMPTY_FORM: CategoryForm = { name: '', kind: 'variable', editing: null, error: null };

/** The manager of the expense categories: add, rename, change kind, delete (built-in ones are kept). */
export function ExpenseCategoryDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const categories = useDataStore((s) => s.categories);
  const refreshExpenses = useDataStore((s) => s.refreshExpenses);
  const [form, setForm] = useState<CategoryForm>(EMPTY_FORM);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (open) setForm(EMPTY_FORM);
  }, [open]);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    const name = form.name.trim();
    if (!name) {
      setForm({ ...form, error: 'カテゴリー名を入力してください' });
      return;
    }
    setForm({ ...form, error: null });
    setSaving(true);
    try {
      await saveEntry('expenseCategories.save', { input: { name, kind: form.kind }, id: form.editing?.id });
    } catch (error) {
      console.error('category save failed', error);
      setForm((current) => ({ ...current, error: 'カテゴリーの保存に失敗しました（同名が既にある可能性があります）' }));
      setSaving(false);
      return;
    }
    setForm(EMPTY_FORM);
    setSaving(false);
  };

  const remove = async (category: ExpenseCategory) => {
    if (category.isSystem) {
      showToast('error', '初期カテゴリーは削除できません');
      return;
    }
    if (!(await askYesNo(`カテゴリー「${category.name}」を削除しますか？既存の経費は「未分類」になります。`))) return;
    try {
      await call('repository.deleteExpenseCategory', { id: category.id });
    } catch (error) {
      console.error('category delete failed', error);
      showToast('error', 'カテゴリーの削除に失敗しました');
      return;
    }
    if (form.editing?.id === category.id) setForm(EMPTY_FORM);
    await refreshExpenses();
  };

  return (
    <Modal open={open} onClose={onClose} title="経費カテゴリー管理" description="固定費・変動費を設定できます">
      <ul className="max-h-72 space-y-2 overflow-y-auto" aria-label="経費カテゴリー">
        {categories.map((category) => (
          <li
            key={category.id}
            className="flex items-center justify-between gap-2 rounded-xl border border-zinc-200 px-3 py-2 dark:border-zinc-800"
          >
            <span className="flex min-w-0 items-center gap-2">
              <span className="truncate text-sm font-medium">{category.name}</span>
              <Badge variant={category.kind === 'fixed' ? 'neutral' : 'default'}>
                {CATEGORY_KIND_LABELS[category.kind]}
              </Badge>
              {category.isSystem && <span className="text-[10px] text-zinc-500 dark:text-zinc-400">初期</span>}
            </span>
            <span className="flex shrink-0 items-center">
              <Button
                variant="ghost"
                size="icon"
                aria-label={`${category.name}を編集`}
                onClick={() => setForm({ name: category.name, kind: category.kind, editing: category, error: null })}
              >
                <Pencil aria-hidden="true" />
              </Button>
              <Button
                variant="dangerGhost"
                size="icon"
                aria-label={`${category.name}を削除`}
                onClick={() => void remove(category)}
              >
                <Trash2 aria-hidden="true" />
              </Button>
            </span>
          </li>
        ))}
      </ul>
      <form
        className="mt-4 border-t border-zinc-200 pt-4 dark:border-zinc-800"
        onSubmit={(e) => void save(e)}
        noValidate
      >
        <div className="mb-2 text-sm font-semibold">{form.editing ? 'カテゴリーを編集' : '新しいカテゴリー'}</div>
        <div className="flex items-end gap-2">
          <Field label="名前" className="min-w-0 flex-1">
            <Input
              value={form.name}
              placeholder="例: ステッカー製造"
              onChange={(e) => setForm({ ...form, name: e.target.value })}
            />
          </Field>
          <Field label="種別">
            <Select value={form.kind} onChange={(e) => setForm({ ...form, kind: e.target.value as CategoryKind })}>
              <option value="variable">変動費</option>
              <option value="fixed">固定費</option>
            </Select>
          </Field>
          <Button type="submit" disabled={saving}>
            {form.editing ? '更新' : '追加'}
          </Button>
        </div>
        {form.error && (
          <p role="alert" className="mt-2 text-xs text-red-500">
            {form.error}
          </p>
        )}
      </form>
    </Modal>
  );
}
