/** The business records as the core sends them (camelCase fields, money in whole yen). */

export interface Product {
  id: number;
  productId: string;
  sku: string;
  name: string;
  category: string;
  variation: string;
  size: string;
  color: string;
  price: number;
  imagePath: string;
  memo: string;
  saleStartDate: string | null;
  saleEndDate: string | null;
  isActive: boolean;
  archivedAt: string | null;
  costMethod: 'per_unit' | 'weighted' | 'both';
  breakEvenInitialCost: number;
  createdAt: string;
  updatedAt: string;
}

export interface CostItem {
  id: number;
  productId: number;
  label: string;
  unitAmount: number;
  sortOrder: number;
}

export interface BatchCostItem {
  id: number;
  batchId: number;
  label: string;
  amount: number;
  sortOrder: number;
}

export interface ProductionBatch {
  id: number;
  productId: number;
  batchName: string;
  quantity: number;
  note: string;
  createdAt: string;
  updatedAt: string;
  costItems: BatchCostItem[];
}

export type OrderStatus = 'pending' | 'paid' | 'refunded' | 'cancelled';

export interface OrderItem {
  id: number;
  orderId: number;
  productId: number;
  variant: string;
  quantity: number;
  unitPrice: number;
}

export interface Order {
  id: number;
  orderNumber: string;
  orderDate: string;
  status: OrderStatus;
  channel: string;
  paymentMethod: string;
  customerName: string;
  shippingIncome: number;
  discount: number;
  paymentFee: number;
  memo: string;
  createdAt: string;
  updatedAt: string;
  items: OrderItem[];
}

export interface SaleLine {
  id: number;
  orderId: number;
  orderNumber: string;
  date: string;
  productId: number;
  quantity: number;
  unitPrice: number;
  lineSubtotal: number;
  /** The line's shares of its order's discount, shipping income and fee: an order's lines add up to it. */
  orderDiscount: number;
  shippingIncome: number;
  paymentFee: number;
  channel: string;
  paymentMethod: string;
  customerName: string;
  status: OrderStatus;
  memo: string;
}

export interface ExpenseCategory {
  id: number;
  name: string;
  kind: 'fixed' | 'variable';
  isSystem: boolean;
}

export interface Expense {
  id: number;
  expenseDate: string;
  amount: number;
  categoryId: number | null;
  payee: string;
  paymentMethod: string;
  productId: number | null;
  batchId: number | null;
  isCommon: boolean;
  allocationMethod: 'revenue' | 'quantity' | 'manual' | 'none';
  allocationRatios: Record<string, number>;
  receiptPath: string;
  memo: string;
  createdAt: string;
  updatedAt: string;
  categoryName?: string;
  categoryKind?: string;
}

export interface InventoryEntry {
  id: number;
  productId: number;
  entryDate: string;
  type: 'in' | 'return' | 'damage' | 'sample' | 'adjustment';
  quantity: number;
  note: string;
  createdAt: string;
  updatedAt: string;
}

export interface Draw {
  id: number;
  drawDate: string;
  kind: 'draw' | 'repay';
  amount: number;
  method: string;
  note: string;
  createdAt: string;
  updatedAt: string;
}

export interface BackupRecord {
  id: number;
  fileName: string;
  filePath: string;
  kind: 'db' | 'json';
  size: number;
  createdAt: string;
}
