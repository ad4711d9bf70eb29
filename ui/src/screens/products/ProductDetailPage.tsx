import { ArrowLeft, Pencil } from 'lucide-react';
import { useState } from 'react';
import { useAppStore } from '../../app/appStore';
import { useDataStore } from '../../app/dataStore';
import { formatPct, formatYen } from '../../app/format';
import { AppLayout } from '../../app/layout/AppLayout';
import { PageHeader } from '../../app/layout/PageHeader';
import { useCoreQuery } from '../../app/useCoreQuery';
import { ImagePreview } from '../../dialogs/attachments';
import { ProductDialog } from '../../dialogs/ProductDialog';
import {
  Button,
  Card,
  CardContent,
  CardHeader,
  CardTitle,
  mergeClassNames,
  ProgressBar,
  StatCard,
  type Tone,
} from '../../kit';
import { ProductCostItemsEditor } from './ProductCostItemsEditor';
import { ProductionBatchesEditor } from './ProductionBatchesEditor';
import { ProductTrendChart } from './ProductTrendChart';
import type { ProductDetailMetrics } from './productDetail';

const signTone = (value: number): Tone => (value >= 0 ? 'emerald' : 'red');
const doNothing = () => undefined;

function BackButton({ label, variant }: { label: string; variant: 'outline' | 'ghost' }) {
  const navigate = useAppStore((state) => state.navigate);
  return (
    <Button variant={variant} onClick={() => navigate('products')}>
      <ArrowLeft aria-hidden="true" /> {label}
    </Button>
  );
}

function ProfitPanel({ metrics }: { metrics: ProductDetailMetrics }) {
  const figures: [string, string][] = [
    ['販売価格', formatYen(metrics.price)],
    ['商品原価', formatYen(metrics.unitCost)],
    ['利益率', formatPct(metrics.netMarginPct)],
  ];
  return (
    <div className="mb-6 flex flex-wrap items-end justify-between gap-6 rounded-2xl bg-zinc-900 p-6 text-white dark:border dark:border-zinc-800 dark:bg-zinc-900/60">
      <div>
        <div className="text-xs text-zinc-400">1個あたり利益</div>
        <div
          data-testid="profit-per-unit"
          className={mergeClassNames(
            'mt-1 text-4xl font-semibold tabular-nums',
            metrics.profitPerUnit >= 0 ? 'text-emerald-400' : 'text-red-400',
          )}
        >
          {formatYen(metrics.profitPerUnit)}
        </div>
        <div className="mt-2 text-xs text-zinc-400" data-testid="profit-make-up">
          {`販売価格 ${formatYen(metrics.price)} − 商品原価 ${formatYen(metrics.unitCost)} − 経費按分 ${formatYen(metrics.perPieceShare)} / 個`}
        </div>
      </div>
      <div className="flex gap-8">
        {figures.map(([label, value]) => (
          <div key={label} className="text-right">
            <div className="text-[11px] text-zinc-400">{label}</div>
            <div className="text-lg font-semibold tabular-nums">{value}</div>
          </div>
        ))}
      </div>
    </div>
  );
}

function BreakEvenCard({ metrics, initialCost }: { metrics: ProductDetailMetrics; initialCost: number }) {
  const { unitsNeeded, soldUnits, remainingUnits, progressPct, reached } = metrics.breakEven;
  return (
    <Card className="mb-6" data-testid="break-even">
      <CardHeader>
        <CardTitle>損益分岐点</CardTitle>
      </CardHeader>
      <CardContent>
        {unitsNeeded === null ? (
          <p className="text-sm text-zinc-500 dark:text-zinc-400">
            1個あたり利益が0以下のため、販売数では回収できません。販売価格の見直しが必要です。
          </p>
        ) : (
          <div className="space-y-3">
            <div className="grid grid-cols-3 gap-4">
              {(
                [
                  ['開発・初期費用', formatYen(initialCost)],
                  ['損益分岐点', `${unitsNeeded}個`],
                  ['現在販売数', `${soldUnits}個`],
                ] as const
              ).map(([label, value]) => (
                <div key={label}>
                  <div className="text-[11px] text-zinc-500 dark:text-zinc-400">{label}</div>
                  <div className="text-lg font-semibold tabular-nums">{value}</div>
                </div>
              ))}
            </div>
            <div className="flex items-center justify-between text-sm">
              <span>{reached ? '回収達成' : `あと${remainingUnits ?? 0}個で回収`}</span>
              <span className="tabular-nums text-zinc-500 dark:text-zinc-400">{formatPct(progressPct, 1)}</span>
            </div>
            <ProgressBar
              value={progressPct}
              label="損益分岐点までの回収率"
              color={!reached && progressPct >= 60 ? 'orange' : 'emerald'}
            />
          </div>
        )}
      </CardContent>
    </Card>
  );
}

function FigureTiles({ metrics }: { metrics: ProductDetailMetrics }) {
  const tiles: { label: string; value: string; tone?: Tone }[] = [
    { label: '販売個数', value: `${metrics.soldQuantity}個` },
    { label: '売上', value: formatYen(metrics.revenue) },
    { label: '商品原価総額', value: formatYen(metrics.cogs) },
    { label: '関連経費', value: formatYen(metrics.allocatedExpenses) },
    { label: '粗利益', value: formatYen(metrics.grossProfit), tone: signTone(metrics.grossProfit) },
    { label: '純利益', value: formatYen(metrics.netProfit), tone: signTone(metrics.netProfit) },
    { label: '利益率', value: formatPct(metrics.netMarginPct), tone: signTone(metrics.netProfit) },
    { label: '在庫', value: `${metrics.stock}個 (${formatYen(metrics.stockValue)})` },
  ];
  return (
    <div className="mb-6 grid grid-cols-4 gap-4" data-testid="detail-tiles">
      {tiles.map((tile) => (
        <StatCard key={tile.label} label={tile.label} value={tile.value} tone={tile.tone} valueClassName="text-lg" />
      ))}
    </div>
  );
}

/** What one piece of the selected product earns, when its outlay is paid back, and its costs. */
export function ProductDetailPage() {
  const selectedProductId = useAppStore((state) => state.selectedProductId);
  const product = useDataStore((state) => state.products.find((p) => p.id === selectedProductId) ?? null);
  const { data: metrics, answered } = useCoreQuery<ProductDetailMetrics | null>('analytics.productDetailMetrics', {
    productId: selectedProductId ?? 0,
  });
  const [editOpen, setEditOpen] = useState(false);

  // Until the answer for this product arrives the frame shows alone; a product the core does not
  // know (archived, removed by a sync) is "not found".
  if (selectedProductId === null || (answered && metrics === null)) {
    return (
      <AppLayout>
        <PageHeader title="商品が見つかりません" />
        <BackButton label="商品一覧へ戻る" variant="outline" />
      </AppLayout>
    );
  }
  if (metrics === null || metrics.productId !== selectedProductId) return <AppLayout>{null}</AppLayout>;

  return (
    <AppLayout>
      <div className="flex items-start gap-4">
        <ImagePreview
          path={product?.imagePath ?? ''}
          alt={metrics.name}
          className="h-14 w-14 [&_img]:object-cover [&_span]:text-sm"
        />
        <div className="min-w-0 flex-1">
          <PageHeader
            title={metrics.name}
            description={`${metrics.sku} ・ 1個あたり利益 ${formatYen(metrics.profitPerUnit)}（利益率 ${formatPct(metrics.netMarginPct)}）`}
            actions={
              <>
                <Button variant="outline" onClick={() => setEditOpen(true)} disabled={product === null}>
                  <Pencil aria-hidden="true" /> 編集
                </Button>
                <BackButton label="商品一覧" variant="ghost" />
              </>
            }
          />
        </div>
      </div>
      <ProfitPanel metrics={metrics} />
      <BreakEvenCard metrics={metrics} initialCost={product?.breakEvenInitialCost ?? 0} />
      <FigureTiles metrics={metrics} />
      <Card className="mb-6">
        <CardHeader>
          <CardTitle>月別推移</CardTitle>
        </CardHeader>
        <CardContent>
          {metrics.monthlyTrend.length === 0 ? (
            <p className="text-sm text-zinc-500 dark:text-zinc-400">まだ売上データがありません</p>
          ) : (
            <ProductTrendChart points={metrics.monthlyTrend} />
          )}
        </CardContent>
      </Card>
      <div className="grid grid-cols-2 gap-6">
        <Card>
          <CardHeader>
            <CardTitle>商品原価（1個あたり）</CardTitle>
          </CardHeader>
          <CardContent>
            {/* Another product gets an editor of its own: its rows start from that product's items. */}
            <ProductCostItemsEditor
              key={metrics.productId}
              productId={metrics.productId}
              initial={metrics.costItems}
              onSaved={doNothing}
            />
          </CardContent>
        </Card>
        <Card>
          <CardHeader>
            <CardTitle>ロット別原価</CardTitle>
          </CardHeader>
          <CardContent>
            <ProductionBatchesEditor productId={metrics.productId} batches={metrics.batches} />
          </CardContent>
        </Card>
      </div>
      <ProductDialog open={editOpen} onClose={() => setEditOpen(false)} editing={product} />
    </AppLayout>
  );
}
