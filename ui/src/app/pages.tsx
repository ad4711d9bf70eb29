import type { ComponentType } from 'react';
import { AppLayout } from './layout/AppLayout';
import { NAV_ITEMS } from './layout/navigation';
import { PageHeader } from './layout/PageHeader';
import type { PageKey } from './appStore';
import { DashboardPage } from '../screens/dashboard/DashboardPage';
import { ExpensesPage } from '../screens/expenses/ExpensesPage';
import { OrdersPage } from '../screens/orders/OrdersPage';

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
  sales: placeholder('sales'),
  expenses: ExpensesPage,
  products: placeholder('products'),
  inventory: placeholder('inventory'),
  orders: OrdersPage,
  draws: placeholder('draws'),
  reports: placeholder('reports'),
  data: placeholder('data'),
  settings: placeholder('settings'),
};
const ProductDetailScreen: ComponentType = placeholder('products');

export function PageScreen({ page, selectedProductId }: { page: PageKey; selectedProductId: number | null }) {
  const Screen = page === 'products' && selectedProductId !== null ? ProductDetailScreen : PAGE_SCREENS[page];
  return <Screen />;
}

