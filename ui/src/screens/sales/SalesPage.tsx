import { FileSpreadsheet, Plus, Search, Wallet } from 'lucide-react';
import { useRef, useState } from 'react';
import { useAppStore } from '../../app/appStore';
import { useDataStore } from '../../app/dataStore';
import { formatDate, formatYen } from '../../app/format';
import { AppLayout } from '../../app/layout/AppLayout';
import { PageHeader } from '../../app/layout/PageHeader';
import type { ListQuery } from '../../app/lists';
import { useCoreQuery } from '../../app/useCoreQuery';
import { useListWindow } from '../../app/useListWindow';
import { ORDER_STATUS_LABELS, SALES_CHANNELS, type OrderStatus } from '../../app/vocabulary';
import { Badge, Button, Card, Input, Select, TableCell, TableRow, TONE_VALUE_CLASSES } from '../../kit';
import { runExport } from '../../reports/exportActions';
import { orderStatusBadge } from '../orderStatusBadge';
import { RecordsTableCard, type TableColumn } from '../RecordsTableCard';
import { TotalBox } from '../TotalBox';

/** The periods this screen offers, in this order. */
const PERIODS: { key: string; label: string }[] = [
  { key: 'all', label: '全期間' },
  { key: 'year', label: '今年' },
  { key: 'lastYear', label: '前年' },
  { key: 'month', label: '今月' },
  { key: 'lastMonth', label: '先月' },
  { key: 'today', label: '今日' },
];

const COLUMNS: TableColumn[] = [
  { label: '日付' },
  { label: '注文番号' },
  { label: '商品' },
  { label: '数量', right: true },
  { label: '単価', right: true },
  { label: '売上金額', right: true },
  { label: '原価', right: true },
  { label: '利益', right: true },
  { label: 'チャネル' },
  { label: 'ステータス' },
];

const signTone = (value: number) => TONE_VALUE_CLASSES[value >= 0 ? 'emerald' : 'red'];

type DateRange = { start: string; end: string };

/**
 * The dates of a period key as the core resolves them; null for "all", which needs none. While the
 * core has not yet answered for a newly chosen key, the dates of the previous key stay, so the list
 * is asked for again only once, with the new dates.
 */
function useResolvedDates(period: string): DateRange | null {
  const resolved = useCoreQuery<DateRange>('analytics.resolvePeriod', { period });
  const held = useRef<DateRange | null>(null);
  if (period === 'all') held.current = null;
  else if (resolved.answered && resolved.data) held.current = resolved.data;
  return held.current;
}

/**
 * The page "sales": the order lines of a period, channel, product and search, at most 500, with
 * their totals. The core selects the lines and works out every figure; this page draws them.
 */
export function SalesPage() {
  const requestPage = useAppStore((s) => s.requestPage);
  const openQuickAdd = useAppStore((s) => s.openQuickAdd);
  const openProduct = useAppStore((s) => s.openProduct);
  const products = useDataStore((s) => s.products);
  const [search, setSearch] = useState('');
  const [period, setPeriod] = useState('all');
  const [channel, setChannel] = useState('all');
  const [product, setProduct] = useState('all');
  const [exporting, setExporting] = useState(false);

  const range = useResolvedDates(period);
  const query: ListQuery = { search, filters: {} };
  if (channel !== 'all') query.filters!.channel = channel;
  if (product !== 'all') query.filters!.productId = Number(product);
  if (range) {
    query.from = range.start;
    query.to = range.end;
  }
  const list = useListWindow('salesShown', query);
  const count = list.total ?? 0;
  const totals = list.totals;
  const productsById = new Map(products.map((p) => [p.id, p]));

  const exportShown = async () => {
    if (exporting) return;
    setExporting(true);
    try {
      await runExport('excel', 'export.salesWorkbook', { period, channel, product, search });
    } finally {
      setExporting(false);
    }
  };

  const addButton = (label: string) => (
    <Button onClick={() => openQuickAdd('sale')}>
      <Plus aria-hidden="true" /> {label}
    </Button>
  );

  return (
    <AppLayout>
      <div className="flex h-[calc(100vh-4rem)] flex-col">
        <PageHeader
          title="売上"
          description="売上データの一覧・検索・集計"
          actions={
            <>
              <Button variant="outline" disabled={exporting} onClick={() => void exportShown()}>
                <FileSpreadsheet aria-hidden="true" /> Excel出力
              </Button>
              <Button variant="outline" onClick={() => requestPage('orders')}>
                注文管理へ
              </Button>
              {addButton('売上追加')}
            </>
          }
        />
        <section className="mb-4 grid grid-cols-2 gap-4 xl:grid-cols-4" aria-label="売上の合計">
          <TotalBox label="表示中の売上" value={totals?.revenue ?? 0} />
          <TotalBox label="商品原価" value={totals?.cost ?? 0} />
          <TotalBox label="決済手数料" value={totals?.fee ?? 0} />
          <TotalBox
            label="利益（原価・手数料差引後）"
            value={totals?.profit ?? 0}
            valueClassName={signTone(totals?.profit ?? 0)}
          />
        </section>
        <Card className="mb-4 flex flex-wrap items-center gap-2 p-3">
          <div className="relative w-64">
            <Search
              className="pointer-events-none absolute left-3 top-1/2 h-4 w-4 -translate-y-1/2 text-zinc-400"
              aria-hidden="true"
            />
            <Input
              className="pl-9"
              placeholder="注文番号・顧客・メモで検索"
              aria-label="検索"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
          </div>
          <Select className="w-32" aria-label="期間" value={period} onChange={(e) => setPeriod(e.target.value)}>
            {PERIODS.map((p) => (
              <option key={p.key} value={p.key}>
                {p.label}
              </option>
            ))}
          </Select>
          <Select className="w-40" aria-label="チャネル" value={channel} onChange={(e) => setChannel(e.target.value)}>
            <option value="all">全チャネル</option>
            {SALES_CHANNELS.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </Select>
          <Select className="w-48" aria-label="商品" value={product} onChange={(e) => setProduct(e.target.value)}>
            <option value="all">全商品</option>
            {products.map((p) => (
              <option key={p.id} value={String(p.id)}>
                {p.name}
              </option>
            ))}
          </Select>
          <span className="ml-auto text-xs text-zinc-500 dark:text-zinc-400" data-testid="sales-count">
            {count}件
          </span>
        </Card>
        <RecordsTableCard
          total={list.total}
          columns={COLUMNS}
          empty={{
            icon: Wallet,
            title: '売上データがありません',
            description: '「＋ 売上追加」から売上を登録しましょう',
            action: addButton('売上を追加'),
          }}
          onRangeChange={list.showRange}
          renderRow={(index, rowProps) => {
            const line = list.rowAt(index);
            if (!line) return null;
            const lineProduct = productsById.get(line.productId);
            const name = lineProduct ? lineProduct.name : `商品 #${line.productId}`;
            return (
              <TableRow {...rowProps}>
                <TableCell className="whitespace-nowrap">{formatDate(line.date)}</TableCell>
                <TableCell className="max-w-[6rem] truncate font-medium xl:max-w-[8rem]" title={line.orderNumber}>
                  {line.orderNumber}
                </TableCell>
                <TableCell className="max-w-[9rem] xl:max-w-[12rem]">
                  <button
                    type="button"
                    className="block max-w-full truncate text-left hover:underline"
                    title={name}
                    onClick={() => openProduct(line.productId)}
                  >
                    {name}
                  </button>
                  {lineProduct?.sku && (
                    <div className="truncate text-[10px] uppercase text-zinc-500 dark:text-zinc-400">
                      {lineProduct.sku}
                    </div>
                  )}
                </TableCell>
                <TableCell numeric>{line.quantity}</TableCell>
                <TableCell numeric>{formatYen(line.unitPrice)}</TableCell>
                <TableCell numeric className="font-medium">
                  {formatYen(line.lineAmount)}
                </TableCell>
                <TableCell numeric className="text-zinc-500 dark:text-zinc-400">
                  {formatYen(line.lineCost)}
                </TableCell>
                <TableCell numeric className={signTone(line.lineProfit)}>
                  {formatYen(line.lineProfit)}
                </TableCell>
                <TableCell>
                  <Badge variant="neutral">{line.channel}</Badge>
                </TableCell>
                <TableCell>
                  <Badge variant={orderStatusBadge(line.status)}>
                    {ORDER_STATUS_LABELS[line.status as OrderStatus] ?? line.status}
                  </Badge>
                </TableCell>
              </TableRow>
            );
          }}
        />
      </div>
    </AppLayout>
  );
}
