import type { ComponentType } from 'react';
import { DataPage } from '../backup/DataPage';
import { SettingsPage } from '../screens/SettingsPage';
import { AppLayout } from './layout/AppLayout';
import { NAV_ITEMS } from './layout/navigation';
import { PageHeader } from './layout/PageHeader';
import type { PageKey } from './appStore';
import { DrawsPage } from '../screens/draws/DrawsPage';
import { InventoryPage } from '../screens/inventory/InventoryPage';
import { ProductsPage } from '../screens/products/ProductsPage';
import { ReportsPage } from '../reports/ReportsPage';
import { DashboardPage } from '../screens/dashboard/DashboardPage';
import { ExpensesPage } from '../screens/expenses/ExpensesPage';
import { OrdersPage } from '../screens/orders/OrdersPage';
import { SalesPage } from '../screens/sales/SalesPage';

const PAGE_LABELS = Object.fromEntries(NAV_ITEMS.map((item) => [item.key, item.label])) as Record<PageKey, string>;

/** Stands in for a screen that is not built yet: the frame and the page's name. */
function placeholder(page: PageKey): ComponentType {
  return function PagePlaceholder() {
    return (
      <AppLayout>
        <PageHeader title={PAGE_LABELS[page]} />
      </AppLayout>
    );
  };
}

/** The screen of each page; "products" shows the detail screen while a product is selected. */
const PAGE_SCREENS: Record<PageKey, ComponentType> = {
  dashboard: DashboardPage,
  sales: SalesPage,
  expenses: ExpensesPage,
  products: ProductsPage,
  inventory: InventoryPage,
  orders: OrdersPage,
  draws: DrawsPage,
  reports: ReportsPage,
  data: DataPage,
  settings: SettingsPage,
};
const ProductDetailScreen: ComponentType = placeholder('products');

export function PageScreen({ page, selectedProductId }: { page: PageKey; selectedProductId: number | null }) {
  const Screen = page === 'products' && selectedProductId !== null ? ProductDetailScreen : PAGE_SCREENS[page];
  return <Screen />;
}

