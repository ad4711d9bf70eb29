import { Boxes, Plus, Trash2 } from 'lucide-react';
import { useMemo, useState } from 'react';
import { askYesNo } from '../../app/askYesNo';
import { useDataStore } from '../../app/dataStore';
import { formatDate, formatYen } from '../../app/format';
import { AppLayout } from '../../app/layout/AppLayout';
import { PageHeader } from '../../app/layout/PageHeader';
import type { InventoryEntry } from '../../app/records';
import { showToast } from '../../app/toastStore';
import { useListWindow, type ListWindowState } from '../../app/useListWindow';
import { INVENTORY_TYPE_LABELS } from '../../app/vocabulary';
import { call } from '../../bridge';
import {
  Badge,
  Button,
  Card,
  CardContent,
  EmptyState,
  mergeClassNames,
  SegmentedControl,
  TableCell,
  TableHead,
  TableRow,
  VirtualTable,
  type BadgeVariant,
} from '../../kit';
import { InventoryEntryDialog } from './InventoryEntryDialog';
import { addsStock, signOf } from './inventoryTypes';

type Tab = 'stock' | 'entries';
const TABS = [
  { value: 'stock', label: '在庫一覧' },
  { value: 'entries', label: '入出庫履歴' },
] as const;

function stockVariant(stock: number): BadgeVariant {
  if (stock > 0) return 'success';
  return stock < 0 ? 'danger' : 'neutral';
}

function typeVariant(type: InventoryEntry['type']): BadgeVariant {
  if (addsStock(type)) return 'success';
  return type === 'adjustment' ? 'warning' : 'default';
}

function StockCard({
  list,
  onRecord,
}: {
  list: ListWindowState<'stock'>;
  onRecord: (productId: number | null) => void;
}) {
  if (list.total === 0) {
    return (
      <EmptyState
        icon={Boxes}
        title="在庫データがありません"
        description="入庫を記録すると、在庫数と在庫金額がここに表示されます"
        action={
          <Button onClick={() => onRecord(null)}>
            <Plus className="h-4 w-4" aria-hidden="true" /> 入庫を記録
          </Button>
        }
      />
    );
  }
  return (
    <VirtualTable
      className="max-h-[60vh]"
      count={list.total ?? 0}
      estimateSize={53}
      columns={6}
      onRangeChange={list.showRange}
      header={
        <TableRow>
          <TableHead>商品</TableHead>
          <TableHead>SKU</TableHead>
          <TableHead className="text-right">現在在庫</TableHead>
          <TableHead className="text-right">平均原価</TableHead>
          <TableHead className="text-right">在庫金額</TableHead>
          <TableHead className="text-right">操作</TableHead>
        </TableRow>
      }
      renderRow={(index, rowProps) => {
        const row = list.rowAt(index);
        if (!row) return null;
        return (
          <TableRow {...rowProps} key={row.productId} data-testid="stock-row">
            <TableCell className="font-medium">{row.name}</TableCell>
            <TableCell className="text-xs uppercase text-zinc-500 dark:text-zinc-400">{row.sku}</TableCell>
            <TableCell className="text-right">
              <Badge variant={stockVariant(row.stock)}>{`${row.stock}個`}</Badge>
            </TableCell>
            <TableCell numeric className="text-zinc-500 dark:text-zinc-400">
              {formatYen(row.avgUnitCost)}
            </TableCell>
            <TableCell numeric>{formatYen(row.stockValue)}</TableCell>
            <TableCell className="text-right">
              <Button variant="ghost" size="sm" onClick={() => onRecord(row.productId)}>
                <Plus className="h-3.5 w-3.5" aria-hidden="true" /> 記録
              </Button>
            </TableCell>
          </TableRow>
        );
      }}
    />
  );
}

function EntriesCard() {
  const products = useDataStore((state) => state.products);
  const refreshInventory = useDataStore((state) => state.refreshInventory);
  const names = useMemo(() => new Map(products.map((product) => [product.id, product.name])), [products]);
  const list = useListWindow('inventoryEntries', {});

  const removeEntry = async (entry: InventoryEntry) => {
    if (!(await askYesNo('この在庫記録を削除しますか？'))) return;
    try {
      await call('repository.deleteInventoryEntry', { id: entry.id });
    } catch (error) {
      console.error('inventory delete failed', error);
      showToast('error', '在庫記録の削除に失敗しました');
      return;
    }
    await refreshInventory();
    showToast('info', '在庫記録を削除しました');
  };

  if (list.total === 0) return <EmptyState title="入出庫履歴がありません" />;
  return (
    <VirtualTable
      className="max-h-[60vh]"
      count={list.total ?? 0}
      estimateSize={44}
      columns={6}
      onRangeChange={list.showRange}
      header={
        <TableRow>
          <TableHead>日付</TableHead>
          <TableHead>商品</TableHead>
          <TableHead>種別</TableHead>
          <TableHead className="text-right">数量</TableHead>
          <TableHead>メモ</TableHead>
          <TableHead className="text-right">操作</TableHead>
        </TableRow>
      }
      renderRow={(index, rowProps) => {
        const entry = list.rowAt(index);
        if (!entry) return null;
        const adds = addsStock(entry.type);
        return (
          <TableRow {...rowProps} key={entry.id} data-testid="entry-row">
            <TableCell className="whitespace-nowrap">{formatDate(entry.entryDate)}</TableCell>
            <TableCell>{names.get(entry.productId) ?? `商品 #${entry.productId}`}</TableCell>
            <TableCell>
              <Badge variant={typeVariant(entry.type)}>{INVENTORY_TYPE_LABELS[entry.type] ?? entry.type}</Badge>
            </TableCell>
            <TableCell
              numeric
              className={mergeClassNames(
                adds ? 'text-emerald-600 dark:text-emerald-400' : 'text-red-600 dark:text-red-400',
              )}
            >
              {`${signOf(entry.type)}${Math.abs(entry.quantity)}`}
            </TableCell>
            <TableCell className="max-w-[12rem] truncate text-xs text-zinc-500 dark:text-zinc-400">
              {entry.note || '-'}
            </TableCell>
            <TableCell className="text-right">
              <Button variant="dangerGhost" size="icon" aria-label="削除" onClick={() => void removeEntry(entry)}>
                <Trash2 className="h-4 w-4" aria-hidden="true" />
              </Button>
            </TableCell>
          </TableRow>
        );
      }}
    />
  );
}

/** Stock and value of every product, the history of stock movements, and recording one. */
export function InventoryPage() {
  const stock = useListWindow('stock', {});
  const [tab, setTab] = useState<Tab>('stock');
  const [dialogOpen, setDialogOpen] = useState(false);
  const [preset, setPreset] = useState<number | null>(null);

  const openDialog = (productId: number | null) => {
    setPreset(productId);
    setDialogOpen(true);
  };

  return (
    <AppLayout>
      <PageHeader
        title="在庫"
        description={`現在の在庫資産価値: ${formatYen(stock.totals?.stockValue ?? 0)}`}
        actions={
          <Button onClick={() => openDialog(null)}>
            <Plus className="h-4 w-4" aria-hidden="true" /> 在庫を記録
          </Button>
        }
      />
      <SegmentedControl value={tab} onValueChange={setTab} items={TABS} className="mb-4" />
      <Card>
        <CardContent className="pt-5">
          {tab === 'stock' ? <StockCard list={stock} onRecord={openDialog} /> : <EntriesCard />}
        </CardContent>
      </Card>
      <InventoryEntryDialog open={dialogOpen} onClose={() => setDialogOpen(false)} presetProductId={preset} />
    </AppLayout>
  );
}
