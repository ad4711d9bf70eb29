import { useAppStore } from '../app/appStore';
import { useDataStore } from '../app/dataStore';
import { ExpenseDialog } from './ExpenseDialog';
import { OrderDialog } from './OrderDialog';
import { ProductDialog } from './ProductDialog';
import { QuickSaleDialog } from './QuickSaleDialog';

/**
 * Host of the quick-entry dialogs, always in place: each opens, for a new record, while the
 * application store's `quickAdd` holds its kind. Kept mounted, they keep their forms between openings.
 */
export function QuickAddDialogs() {
  const quickAdd = useAppStore((state) => state.quickAdd);
  const closeQuickAdd = useAppStore((state) => state.closeQuickAdd);
  const categories = useDataStore((state) => state.categories);
  return (
    <>
      <QuickSaleDialog open={quickAdd === 'sale'} onClose={closeQuickAdd} />
      <ExpenseDialog open={quickAdd === 'expense'} onClose={closeQuickAdd} categories={categories} />
      <ProductDialog open={quickAdd === 'product'} onClose={closeQuickAdd} />
      <OrderDialog open={quickAdd === 'order'} onClose={closeQuickAdd} />
    </>
  );
}
