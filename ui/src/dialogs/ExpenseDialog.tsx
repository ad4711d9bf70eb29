import { Paperclip } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useDataStore } from '../app/dataStore';
import { formatYen, todayIso } from '../app/format';
import type { Expense, ExpenseCategory } from '../app/records';
import { showToast } from '../app/toastStore';
import { ALLOCATION_METHOD_LABELS, PAYMENT_METHODS, type AllocationMethod } from '../app/vocabulary';
import { Button, Field, Input, Modal, Select, Switch, Textarea } from '../kit';
import { pickAttachment } from './attachments';
import { errorText, fileNameOf, readNumberBox } from './formValues';
import { useEntrySave } from './entrySave';
import { useEditedRecord } from './useEditedRecord';
import { DialogFooter, FieldGroup, FormMessage, TextChoices } from './parts';

interface ExpenseForm {
  expenseDate: string;
  amount: string;
  categoryId: string;
  payee: string;
  paymentMethod: string;
  productId: string;
  isCommon: boolean;
  allocationMethod: AllocationMethod;
  /** Product identifier → the text of its ratio box; only boxes typed in (or saved before). */
  ratios: Record<string, string>;
  receiptPath: string;
  memo: string;
}

const ALLOCATION_ORDER: readonly AllocationMethod[] = ['revenue', 'quantity', 'manual', 'none'];
const DEFAULT_PAYMENT_METHOD = 'クレジットカード';

function formOf(expense: Expense | null | undefined, categories: readonly ExpenseCategory[]): ExpenseForm {
  if (!expense) {
    return {
      expenseDate: todayIso(),
      amount: '',
      categoryId: categories.length > 0 ? String(categories[0].id) : '',
      payee: '',
      paymentMethod: DEFAULT_PAYMENT_METHOD,
      productId: '',
      isCommon: false,
      allocationMethod: 'revenue',
      ratios: {},
      receiptPath: '',
      memo: '',
    };
  }
  return {
    expenseDate: expense.expenseDate,
    amount: String(expense.amount),
    categoryId: expense.categoryId === null ? '' : String(expense.categoryId),
    payee: expense.payee,
    paymentMethod: expense.paymentMethod || DEFAULT_PAYMENT_METHOD,
    productId: expense.productId === null ? '' : String(expense.productId),
    isCommon: expense.isCommon,
    allocationMethod: expense.allocationMethod,
    ratios: Object.fromEntries(Object.entries(expense.allocationRatios).map(([id, ratio]) => [id, String(ratio)])),
    receiptPath: expense.receiptPath,
    memo: expense.memo,
  };
}

export interface ExpenseDialogProps {
  open: boolean;
  onClose: () => void;
  /** The id of the expense to edit, fetched from the core; none for a new expense. */
  editingId?: number | null;
  /** The categories to offer, in the order given. */
  categories: readonly ExpenseCategory[];
}

/** Fixed and variable costs, costs of one product, and common expenses shared over the products. */
export function ExpenseDialog({ open, onClose, editingId, categories }: ExpenseDialogProps) {
  const products = useDataStore((state) => state.products);
  const { record: editing, ready } = useEditedRecord('expenses', open, editingId);
  const isEdit = editingId !== null && editingId !== undefined;
  const [form, setForm] = useState(() => formOf(editing, categories));
  const {
    message,
    setMessage,
    busy,
    save: saveExpense,
  } = useEntrySave('expenses.save', 'expense save failed', (error) => errorText(error, '経費の保存に失敗しました'));

  // Filled when the dialog opens or the edited expense arrives, never because a list was
  // refreshed: a background refresh must not wipe what is being typed.
  const latestCategories = useRef(categories);
  latestCategories.current = categories;
  useEffect(() => {
    if (!open) return;
    setMessage(null);
    setForm(formOf(editing, latestCategories.current));
  }, [open, editing]);
  // A new expense opened before the categories came (the page's mirror arrives behind its first
  // screen) takes the first of them once they do, as it would have at its opening. The choice
  // offers no empty entry, so an empty one was never the user's; nothing else is touched.
  const firstCategory = categories.length > 0 ? String(categories[0].id) : '';
  useEffect(() => {
    if (!open || isEdit || firstCategory === '') return;
    setForm((current) => (current.categoryId === '' ? { ...current, categoryId: firstCategory } : current));
  }, [open, isEdit, firstCategory]);

  const update = (patch: Partial<ExpenseForm>) => setForm((current) => ({ ...current, ...patch }));

  const attachReceipt = async () => {
    try {
      const stored = await pickAttachment('receipt');
      if (stored !== null) update({ receiptPath: stored });
    } catch (error) {
      console.error('receipt select failed', error);
      showToast('error', '領収書の読み込みに失敗しました');
    }
  };

  const save = async () => {
    if (!ready) return; // an edit is never saved before its record has arrived
    const amount = readNumberBox(form.amount);
    const input = {
      expenseDate: form.expenseDate,
      amount,
      categoryId: readNumberBox(form.categoryId),
      payee: form.payee.trim(),
      paymentMethod: form.paymentMethod,
      productId: form.productId === '' ? null : readNumberBox(form.productId),
      batchId: null,
      isCommon: form.isCommon,
      allocationMethod: form.allocationMethod,
      allocationRatios: Object.fromEntries(Object.entries(form.ratios).map(([id, text]) => [id, readNumberBox(text)])),
      receiptPath: form.receiptPath,
      memo: form.memo,
    };
    await saveExpense({ input, id: editing?.id }, () => {
      showToast('success', editing ? '経費を更新しました' : '経費を登録しました', formatYen(amount));
      onClose();
    });
  };

  const footerSummary =
    `金額: ${formatYen(readNumberBox(form.amount))}` +
    (form.isCommon ? ` ・ ${ALLOCATION_METHOD_LABELS[form.allocationMethod]}` : '');

  return (
    <Modal
      open={open}
      onClose={onClose}
      onEnter={busy || !ready ? undefined : () => void save()}
      wide
      title={isEdit ? '経費を編集' : '＋ 経費追加'}
      description="固定費・変動費、共通経費（按分）もここで登録できます。"
    >
      <div className="grid grid-cols-3 gap-4">
        <Field label="日付">
          <Input type="date" value={form.expenseDate} onChange={(e) => update({ expenseDate: e.target.value })} />
        </Field>
        <Field label="金額 (円)">
          <Input
            type="number"
            min={1}
            data-autofocus
            placeholder="12000"
            value={form.amount}
            onChange={(e) => update({ amount: e.target.value })}
          />
        </Field>
        <Field label="経費カテゴリー">
          <Select value={form.categoryId} onChange={(e) => update({ categoryId: e.target.value })}>
            {categories.map((category) => (
              <option key={category.id} value={String(category.id)}>
                {category.name}（{category.kind === 'fixed' ? '固定費' : '変動費'}）
              </option>
            ))}
          </Select>
        </Field>
        <Field label="支払先">
          <Input value={form.payee} placeholder="Shopify など" onChange={(e) => update({ payee: e.target.value })} />
        </Field>
        <Field label="支払方法">
          <Select value={form.paymentMethod} onChange={(e) => update({ paymentMethod: e.target.value })}>
            <TextChoices items={PAYMENT_METHODS} />
          </Select>
        </Field>
        <Field label="関連商品 (任意)">
          <Select value={form.productId} onChange={(e) => update({ productId: e.target.value })}>
            <option value="">なし</option>
            {products.map((product) => (
              <option key={product.id} value={String(product.id)}>
                {product.name}
              </option>
            ))}
          </Select>
        </Field>
      </div>

      <div className="mt-5 rounded-xl bg-zinc-50 px-4 py-3 dark:bg-zinc-950">
        <div className="flex items-start gap-3">
          <Switch checked={form.isCommon} onChange={(isCommon) => update({ isCommon })} label="共通経費" />
          <div>
            <p className="text-sm font-medium">共通経費として登録</p>
            <p className="mt-0.5 text-xs text-zinc-500 dark:text-zinc-400">
              広告費・Shopify利用料など、単一の商品に紐付けられない経費。商品別利益に按分されます。
            </p>
          </div>
        </div>
        {form.isCommon && (
          <div className="mt-4 space-y-3">
            <Field label="按分方法">
              <Select
                value={form.allocationMethod}
                onChange={(e) => update({ allocationMethod: e.target.value as AllocationMethod })}
              >
                {ALLOCATION_ORDER.map((method) => (
                  <option key={method} value={method}>
                    {ALLOCATION_METHOD_LABELS[method]}
                  </option>
                ))}
              </Select>
            </Field>
            {form.allocationMethod === 'manual' && (
              <div>
                <p className="mb-2 text-xs text-zinc-500 dark:text-zinc-400">商品ごとの比率（%・合計100に自動補正）</p>
                <div className="space-y-1.5">
                  {products.map((product) => (
                    <div key={product.id} className="flex items-center gap-2">
                      <span className="min-w-0 flex-1 truncate text-sm">{product.name}</span>
                      <Input
                        type="number"
                        min={0}
                        max={100}
                        aria-label={product.name}
                        className="w-24"
                        value={form.ratios[String(product.id)] ?? ''}
                        onChange={(e) => update({ ratios: { ...form.ratios, [String(product.id)]: e.target.value } })}
                      />
                      <span className="text-sm text-zinc-500 dark:text-zinc-400">%</span>
                    </div>
                  ))}
                </div>
              </div>
            )}
          </div>
        )}
      </div>

      <FieldGroup label="領収書 (任意)" className="mt-4">
        <div className="flex items-center gap-3">
          <Button variant="outline" size="sm" onClick={() => void attachReceipt()}>
            <Paperclip />
            {form.receiptPath ? '領収書を変更' : '領収書を添付'}
          </Button>
          {form.receiptPath && (
            <span className="min-w-0 truncate text-xs text-zinc-500 dark:text-zinc-400">
              {fileNameOf(form.receiptPath)}
            </span>
          )}
        </div>
      </FieldGroup>
      <Field label="メモ" className="mt-4">
        <Textarea
          rows={2}
          placeholder="用途や備考"
          value={form.memo}
          onChange={(e) => update({ memo: e.target.value })}
        />
      </Field>

      <FormMessage message={message} />
      <DialogFooter summary={<span className="tabular-nums">{footerSummary}</span>}>
        <Button variant="ghost" onClick={onClose}>
          キャンセル
        </Button>
        <Button onClick={() => void save()} disabled={busy || !ready}>
          {busy ? '保存中…' : isEdit ? '保存' : '経費を登録'}
        </Button>
      </DialogFooter>
    </Modal>
  );
}
