import type { ComponentType } from 'react';
import { DataPage } from '../screens/data/DataPage';
import { SettingsPage } from '../screens/SettingsPage';
import type { PageKey } from '../app/appStore';
import { DrawsPage } from '../screens/draws/DrawsPage';
import { InventoryPage } from '../screens/inventory/InventoryPage';
import { ProductDetailPage } from '../screens/products/ProductDetailPage';
import { ProductsPage } from '../screens/products/ProductsPage';
import { ReportsPage } from '../screens/reports/ReportsPage';
import { DashboardPage } from '../screens/dashboard/DashboardPage';
import { ExpensesPage } from '../screens/expenses/ExpensesPage';
import { OrdersPage } from '../screens/orders/OrdersPage';
import { SalesPage } from '../screens/sales/SalesPage';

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

export function PageScreen({ page, selectedProductId }: { page: PageKey; selectedProductId: number | null }) {
  const Screen = page === 'products' && selectedProductId !== null ? ProductDetailPage : PAGE_SCREENS[page];
  return <Screen />;
}
