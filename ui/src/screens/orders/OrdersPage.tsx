import { Plus, Search, ShoppingBag } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useAppStore } from '../../app/appStore';
import { useDataStore } from '../../app/dataStore';
import { formatDate, formatYen } from '../../app/format';
import { AppLayout } from '../../app/layout/AppLayout';
import { PageHeader } from '../../app/layout/PageHeader';
import type { OrderRow } from '../../app/lists';
import { showToast } from '../../app/toastStore';
import { useListWindow } from '../../app/useListWindow';
import { ORDER_STATUS_LABELS, SALES_CHANNELS, type OrderStatus } from '../../app/vocabulary';
import { OrderDialog } from '../../dialogs/OrderDialog';
import { Badge, Button, EmptyState, Input, RowActions, Select, VirtualList } from '../../kit';
import { deleteAfterYes } from '../deleteRecord';
import { orderStatusBadge } from '../orderStatusBadge';

const STATUSES = Object.entries(ORDER_STATUS_LABELS) as [OrderStatus, string][];

function OrderCard({
  order,
  productNames,
  onEdit,
  onDelete,
}: {
  order: OrderRow;
  productNames: ReadonlyMap<number, string>;
  onEdit: () => void;
  onDelete: () => void;
}) {
  const openProduct = useAppStore((s) => s.openProduct);
  const nameOf = (id: number) => productNames.get(id) ?? `商品 #${id}`;
  return (
    <article
      aria-label={`注文 ${order.orderNumber}`}
      className="rounded-2xl border border-zinc-200 bg-white p-4 shadow-[0_1px_2px_rgba(0,0,0,0.04)] dark:border-zinc-800 dark:bg-zinc-900"
    >
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <div className="flex min-w-0 items-center gap-2">
            <span className="truncate font-semibold tabular-nums">{order.orderNumber}</span>
            <Badge variant={orderStatusBadge(order.status)}>
              {ORDER_STATUS_LABELS[order.status as OrderStatus] ?? order.status}
            </Badge>
          </div>
          <div className="mt-0.5 truncate text-xs text-zinc-500 dark:text-zinc-400">
            {formatDate(order.orderDate)} ・ {order.channel}
            {order.customerName ? ` ・ ${order.customerName}` : ''}
          </div>
        </div>
        <RowActions onEdit={onEdit} onDelete={onDelete} />
      </div>
      <ul className="mt-3 space-y-1">
        {order.items.map((item) => (
          <li key={item.id} className="flex items-center justify-between gap-2 text-sm">
            <button
              type="button"
              className="min-w-0 truncate text-left hover:underline"
              onClick={() => openProduct(item.productId)}
            >
              {nameOf(item.productId)}{' '}
              <span className="text-xs text-zinc-500 dark:text-zinc-400">× {item.quantity}</span>
            </button>
            <span className="shrink-0 tabular-nums text-zinc-500 dark:text-zinc-400">{formatYen(item.amount)}</span>
          </li>
        ))}
      </ul>
      <div className="mt-3 flex items-center justify-between gap-2 border-t border-zinc-100 pt-2 text-xs dark:border-zinc-800">
        <span className="min-w-0 truncate text-zinc-500 dark:text-zinc-400">
          値引 {formatYen(order.discount)} ・ 送料 {formatYen(order.shippingIncome)} ・ 手数料{' '}
          {formatYen(order.paymentFee)}
        </span>
        <span className="shrink-0 text-sm font-semibold tabular-nums" data-testid="order-total">
          {formatYen(order.total)}
        </span>
      </div>
    </article>
  );
}

/** The page "orders": every order as a card, filtered by status, channel and a search. */
export function OrdersPage() {
  const openQuickAdd = useAppStore((s) => s.openQuickAdd);
  const refreshSales = useDataStore((s) => s.refreshSales);
  const products = useDataStore((s) => s.products);
  // Every card's lines look their product's name up here: one map per change of the products.
  const productNames = useMemo(() => new Map(products.map((p) => [p.id, p.name])), [products]);
  const [search, setSearch] = useState('');
  const [status, setStatus] = useState('all');
  const [channel, setChannel] = useState('all');
  const [editingId, setEditingId] = useState<number | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);

  const filters: Record<string, string> = {};
  if (status !== 'all') filters.status = status;
  if (channel !== 'all') filters.channel = channel;
  const list = useListWindow('orders', { search, filters });
  const count = list.total ?? 0;

  const remove = (order: OrderRow) =>
    void deleteAfterYes({
      list: 'orders',
      id: order.id,
      question: `注文 ${order.orderNumber} を削除しますか？この操作は元に戻せません。`,
      command: 'repository.deleteOrder',
      refresh: refreshSales,
      logText: 'order delete failed',
      failureTitle: '注文の削除に失敗しました',
      done: () => showToast('info', '注文を削除しました', order.orderNumber),
    });

  const card = (index: number) => {
    if (index >= count) return <div />;
    const order = list.rowAt(index);
    if (!order) return <div className="h-36 animate-pulse rounded-2xl bg-zinc-100 dark:bg-zinc-800/60" />;
    return (
      <OrderCard
        order={order}
        productNames={productNames}
        onEdit={() => {
          setEditingId(order.id);
          setDialogOpen(true);
        }}
        onDelete={() => remove(order)}
      />
    );
  };

  const addButton = (
    <Button onClick={() => openQuickAdd('order')}>
      <Plus aria-hidden="true" /> 注文を追加
    </Button>
  );

  return (
    <AppLayout>
      <div className="flex h-[calc(100vh-4rem)] flex-col">
        <PageHeader title="注文" description="注文単位で売上を管理（複数商品対応）" actions={addButton} />
        <div className="mb-4 flex flex-wrap items-center gap-2">
          <div className="relative w-64">
            <Search
              className="pointer-events-none absolute left-3 top-1/2 h-4 w-4 -translate-y-1/2 text-zinc-400"
              aria-hidden="true"
            />
            <Input
              className="pl-9"
              placeholder="注文番号・顧客名で検索"
              aria-label="検索"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
          </div>
          <Select className="w-40" aria-label="ステータス" value={status} onChange={(e) => setStatus(e.target.value)}>
            <option value="all">全ステータス</option>
            {STATUSES.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </Select>
          <Select className="w-40" aria-label="チャネル" value={channel} onChange={(e) => setChannel(e.target.value)}>
            <option value="all">全チャネル</option>
            {SALES_CHANNELS.map((name) => (
              <option key={name} value={name}>
                {name}
              </option>
            ))}
          </Select>
          <span className="ml-auto text-xs text-zinc-500 dark:text-zinc-400" data-testid="order-count">
            {count}件
          </span>
        </div>
        {list.total === 0 ? (
          <EmptyState
            icon={ShoppingBag}
            title="注文がありません"
            description="注文を登録すると、ここに注文単位の売上が表示されます"
            action={
              <Button onClick={() => openQuickAdd('order')}>
                <Plus aria-hidden="true" /> 注文を追加
              </Button>
            }
          />
        ) : (
          <VirtualList
            className="min-h-0 flex-1"
            count={Math.ceil(count / 2)}
            estimateSize={180}
            onRangeChange={(first, last) => list.showRange(first * 2, last * 2 + 1)}
            renderRow={(row) => (
              <div className="grid grid-cols-2 gap-4 pb-4">
                {card(row * 2)}
                {card(row * 2 + 1)}
              </div>
            )}
          />
        )}
      </div>
      <OrderDialog open={dialogOpen} onClose={() => setDialogOpen(false)} editingId={editingId} />
    </AppLayout>
  );
}
