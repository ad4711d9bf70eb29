import { FileSpreadsheet, Plus, Receipt, Search, Settings } from 'lucide-react';
import { useState } from 'react';
import { useAppStore } from '../../app/appStore';
import { useDataStore } from '../../app/dataStore';
import { formatDate, formatYen } from '../../app/format';
import { AppLayout } from '../../app/layout/AppLayout';
import { PageHeader } from '../../app/layout/PageHeader';
import type { Expense } from '../../app/records';
import { showToast } from '../../app/toastStore';
import { useListWindow } from '../../app/useListWindow';
import { CATEGORY_KIND_LABELS, type CategoryKind } from '../../app/vocabulary';
import { ExpenseDialog } from '../../dialogs/ExpenseDialog';
import { Badge, Button, Card, Input, Select, TableCell, RowActions, TableRow } from '../../kit';
import { runExport } from '../../reports/exportActions';
import { deleteAfterYes } from '../deleteRecord';
import { RecordsTableCard, type TableColumn } from '../RecordsTableCard';
import { TotalBox } from '../TotalBox';
import { ExpenseCategoryDialog } from './ExpenseCategoryDialog';

const COLUMNS: TableColumn[] = [
  { label: '日付' },
  { label: 'カテゴリー' },
  { label: '種別' },
  { label: '支払先' },
  { label: '金額', right: true },
  { label: '共通経費' },
  { label: 'メモ' },
  { label: '操作', right: true },
];

/** The page "expenses": the expenses with their totals by kind, the dialogs to edit and the categories. */
export function ExpensesPage() {
  const openQuickAdd = useAppStore((s) => s.openQuickAdd);
  const categories = useDataStore((s) => s.categories);
  const refreshExpenses = useDataStore((s) => s.refreshExpenses);
  const [search, setSearch] = useState('');
  const [category, setCategory] = useState('all');
  const [kind, setKind] = useState('all');
  const [editingId, setEditingId] = useState<number | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [managerOpen, setManagerOpen] = useState(false);
  const [exporting, setExporting] = useState(false);

  const filters: Record<string, string | number> = {};
  if (category !== 'all') filters.categoryId = Number(category);
  if (kind !== 'all') filters.categoryKind = kind;
  const list = useListWindow('expenses', { search, filters });
  const count = list.total ?? 0;

  const exportShown = async () => {
    if (exporting) return;
    setExporting(true);
    try {
      await runExport('excel', 'export.expensesWorkbook', { category, kind, search });
    } finally {
      setExporting(false);
    }
  };

  const remove = (expense: Expense) =>
    void deleteAfterYes({
      list: 'expenses',
      id: expense.id,
      question: 'この経費を削除しますか？',
      command: 'repository.deleteExpense',
      refresh: refreshExpenses,
      logText: 'expense delete failed',
      failureTitle: '経費の削除に失敗しました',
      done: () => showToast('info', '経費を削除しました'),
    });

  const addButton = (label: string) => (
    <Button onClick={() => openQuickAdd('expense')}>
      <Plus aria-hidden="true" /> {label}
    </Button>
  );

  return (
    <AppLayout>
      <div className="flex h-[calc(100vh-4rem)] flex-col">
        <PageHeader
          title="経費"
          description="固定費・変動費・共通経費の管理"
          actions={
            <>
              <Button variant="outline" disabled={exporting} onClick={() => void exportShown()}>
                <FileSpreadsheet aria-hidden="true" /> Excel出力
              </Button>
              <Button variant="outline" onClick={() => setManagerOpen(true)}>
                <Settings aria-hidden="true" /> カテゴリー管理
              </Button>
              {addButton('経費追加')}
            </>
          }
        />
        <section className="mb-4 grid grid-cols-3 gap-4" aria-label="経費の合計">
          <TotalBox label="表示中の経費" value={list.totals?.amount ?? 0} />
          <TotalBox label="固定費" value={list.totals?.fixed ?? 0} />
          <TotalBox label="変動費" value={list.totals?.variable ?? 0} />
        </section>
        <Card className="mb-4 flex flex-wrap items-center gap-2 p-3">
          <div className="relative w-64">
            <Search
              className="pointer-events-none absolute left-3 top-1/2 h-4 w-4 -translate-y-1/2 text-zinc-400"
              aria-hidden="true"
            />
            <Input
              className="pl-9"
              placeholder="支払先・メモで検索"
              aria-label="検索"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
          </div>
          <Select
            className="w-44"
            aria-label="カテゴリー"
            value={category}
            onChange={(e) => setCategory(e.target.value)}
          >
            <option value="all">全カテゴリー</option>
            {categories.map((c) => (
              <option key={c.id} value={String(c.id)}>
                {c.name}
              </option>
            ))}
          </Select>
          <Select className="w-32" aria-label="種別" value={kind} onChange={(e) => setKind(e.target.value)}>
            <option value="all">全種別</option>
            <option value="fixed">固定費</option>
            <option value="variable">変動費</option>
          </Select>
          <span className="ml-auto text-xs text-zinc-500 dark:text-zinc-400" data-testid="expense-count">
            {count}件
          </span>
        </Card>
        <RecordsTableCard
          total={list.total}
          columns={COLUMNS}
          empty={{
            icon: Receipt,
            title: '経費データがありません',
            description: '「＋ 経費追加」から経費を登録しましょう',
            action: addButton('経費を追加'),
          }}
          onRangeChange={list.showRange}
          renderRow={(index, rowProps) => {
            const expense = list.rowAt(index);
            if (!expense) return null;
            const expenseKind = (expense.categoryKind ?? 'variable') as CategoryKind;
            return (
              <TableRow {...rowProps}>
                <TableCell className="whitespace-nowrap">{formatDate(expense.expenseDate)}</TableCell>
                <TableCell className="min-w-[5rem] font-medium">{expense.categoryName ?? '未分類'}</TableCell>
                <TableCell>
                  <Badge variant={expenseKind === 'fixed' ? 'neutral' : 'default'}>
                    {CATEGORY_KIND_LABELS[expenseKind]}
                  </Badge>
                </TableCell>
                <TableCell className="min-w-[6rem] text-zinc-500 dark:text-zinc-400">{expense.payee || '-'}</TableCell>
                <TableCell numeric className="font-medium">
                  {formatYen(expense.amount)}
                </TableCell>
                <TableCell>
                  {expense.isCommon ? <Badge variant="warning">共通</Badge> : <span className="text-zinc-300">-</span>}
                </TableCell>
                <TableCell className="max-w-[6rem] truncate text-xs text-zinc-500 dark:text-zinc-400 xl:max-w-[12rem]">
                  {expense.memo || '-'}
                </TableCell>
                <TableCell>
                  <RowActions
                    className="justify-end"
                    onEdit={() => {
                      setEditingId(expense.id);
                      setDialogOpen(true);
                    }}
                    onDelete={() => void remove(expense)}
                  />
                </TableCell>
              </TableRow>
            );
          }}
        />
      </div>
      <ExpenseDialog
        open={dialogOpen}
        onClose={() => setDialogOpen(false)}
        editingId={editingId}
        categories={categories}
      />
      <ExpenseCategoryDialog open={managerOpen} onClose={() => setManagerOpen(false)} />
    </AppLayout>
  );
}
