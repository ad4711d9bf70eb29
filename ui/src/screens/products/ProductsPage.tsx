import { Package, Plus, Search } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useAppStore } from '../../app/appStore';
import { useDataStore } from '../../app/dataStore';
import { formatPct, formatYen } from '../../app/format';
import { AppLayout } from '../../app/layout/AppLayout';
import { PageHeader } from '../../app/layout/PageHeader';
import type { Product } from '../../app/records';
import { useCoreQuery } from '../../app/useCoreQuery';
import { ImagePreview } from '../../dialogs/attachments';
import { Badge, Button, Card, EmptyState, Input, mergeClassNames, VirtualList } from '../../kit';

/** A product's figures for its card, as the core computes them (analytics.productCards). */
interface ProductCardFigures {
  productId: number;
  unitCost: number;
  sold: number;
  margin: number;
  marginRate: number;
}

/** The products the search text finds: name, sku, category, size, color and product code. */
function matching(products: Product[], search: string): Product[] {
  const q = search.trim().toLowerCase();
  if (q === '') return products;
  return products.filter((product) =>
    [product.name, product.sku, product.category, product.size, product.color, product.productId]
      .join(' ')
      .toLowerCase()
      .includes(q),
  );
}

// Three cards a row on windows at least this wide (Tailwind's xl, which the row's grid uses too).
const THREE_COLUMNS_QUERY = '(min-width: 1280px)';

/** How many cards a row of the grid holds at the window's present width. */
function useCardsPerRow(): number {
  const [wide, setWide] = useState(() => window.matchMedia(THREE_COLUMNS_QUERY).matches);
  useEffect(() => {
    const query = window.matchMedia(THREE_COLUMNS_QUERY);
    const follow = () => setWide(query.matches);
    follow();
    query.addEventListener('change', follow);
    return () => query.removeEventListener('change', follow);
  }, []);
  return wide ? 3 : 2;
}

function ProductCard({ product, figures }: { product: Product; figures: ProductCardFigures | undefined }) {
  const openProduct = useAppStore((state) => state.openProduct);
  const attributes = [product.category, product.size, product.color].filter((text) => text !== '').join(' ・ ');
  const margin = figures?.margin ?? 0;
  return (
    <Card
      role="button"
      tabIndex={0}
      data-testid="product-card"
      className="cursor-pointer p-5 text-left transition-shadow hover:shadow-md"
      onClick={() => openProduct(product.id)}
      onKeyDown={(event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          openProduct(product.id);
        }
      }}
    >
      <div className="flex items-start justify-between gap-3">
        <ImagePreview
          path={product.imagePath}
          alt={product.name}
          className="h-14 w-14 [&_img]:object-cover [&_span]:text-sm"
        />
        <div className="flex flex-col items-end gap-1">
          <Badge variant={product.isActive ? 'success' : 'neutral'}>{product.isActive ? '販売中' : '無効'}</Badge>
          <span className="text-[11px] uppercase text-zinc-500 dark:text-zinc-400">{product.sku}</span>
        </div>
      </div>
      <div className="mt-3 truncate font-semibold">{product.name}</div>
      <div className="truncate text-xs text-zinc-500 dark:text-zinc-400">{attributes || '未分類'}</div>
      <div className="mt-4 flex items-end justify-between gap-3 border-t border-zinc-100 pt-3 dark:border-zinc-800">
        <div className="min-w-0">
          <div className="font-semibold tabular-nums">{formatYen(product.price)}</div>
          <div className="text-[11px] text-zinc-500 dark:text-zinc-400">{`原価 ${formatYen(figures?.unitCost ?? 0)} ・ ${figures?.sold ?? 0}個販売`}</div>
        </div>
        <div className="text-right">
          <div
            className={mergeClassNames(
              'font-semibold tabular-nums',
              margin >= 0 ? 'text-emerald-600 dark:text-emerald-400' : 'text-red-600 dark:text-red-400',
            )}
          >
            {`1個あたり ${formatYen(margin)}`}
          </div>
          <div className="text-[11px] text-zinc-500 dark:text-zinc-400">{formatPct(figures?.marginRate ?? 0)}</div>
        </div>
      </div>
    </Card>
  );
}

/** The products as cards with their list-price figures, in a grid drawn by rows; a click opens a product's detail. */
export function ProductsPage() {
  const products = useDataStore((state) => state.products);
  const openQuickAdd = useAppStore((state) => state.openQuickAdd);
  const requestPage = useAppStore((state) => state.requestPage);
  const { data: cards } = useCoreQuery<ProductCardFigures[]>('analytics.productCards', {});
  const [search, setSearch] = useState('');
  const figures = useMemo(() => new Map((cards ?? []).map((card) => [card.productId, card])), [cards]);
  const shown = useMemo(() => matching(products, search), [products, search]);
  const perRow = useCardsPerRow();

  return (
    <AppLayout>
      {/* The page fills the window and the grid scrolls inside it, drawing only the rows in view. */}
      <div className="flex h-[calc(100vh-4rem)] flex-col">
        <PageHeader
          title="商品"
          description="商品を登録して、1個あたりの利益を確認"
          actions={
            <>
              <Button variant="outline" onClick={() => openQuickAdd('product')}>
                <Plus className="h-4 w-4" aria-hidden="true" /> 商品追加
              </Button>
              <Button onClick={() => requestPage('inventory')}>在庫へ</Button>
            </>
          }
        />
        <div className="relative mb-4 max-w-sm">
          <Search
            className="pointer-events-none absolute left-3 top-1/2 h-4 w-4 -translate-y-1/2 text-zinc-400"
            aria-hidden="true"
          />
          <Input
            className="pl-9"
            aria-label="商品を検索"
            placeholder="商品名・SKU・カテゴリーで検索"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
        </div>
        {shown.length === 0 ? (
          search !== '' ? (
            <EmptyState icon={Package} title="該当する商品がありません" description="検索条件を変えてみてください" />
          ) : (
            <EmptyState
              icon={Package}
              title="商品がまだ登録されていません"
              description="「＋ 商品追加」から最初の商品を登録しましょう。例: VELMORA Logo Tee"
              action={
                <Button onClick={() => openQuickAdd('product')}>
                  <Plus className="h-4 w-4" aria-hidden="true" /> 商品を登録
                </Button>
              }
            />
          )
        ) : (
          <VirtualList
            className="-mx-1 min-h-0 flex-1 px-1"
            count={Math.ceil(shown.length / perRow)}
            estimateSize={196}
            // A row of cards is tall: two rows beyond each edge of the view are enough to scroll into.
            overscan={2}
            renderRow={(row) => (
              <div className="grid grid-cols-2 gap-4 pb-4 xl:grid-cols-3">
                {shown.slice(row * perRow, (row + 1) * perRow).map((product) => (
                  <ProductCard key={product.id} product={product} figures={figures.get(product.id)} />
                ))}
              </div>
            )}
          />
        )}
      </div>
    </AppLayout>
  );
}
