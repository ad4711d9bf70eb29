// Japanese vocabulary of the business records. The tables come from the one document that the
// core reads as well (src/core/data/vocabulary.json); the types below make the build fail when
// a code is missing from it.
import vocabulary from '../../../src/core/data/vocabulary.json';

export type OrderStatus = 'pending' | 'paid' | 'refunded' | 'cancelled';
export type InventoryEntryType = 'in' | 'return' | 'damage' | 'sample' | 'adjustment';
export type AllocationMethod = 'revenue' | 'quantity' | 'manual' | 'none';
export type CostMethod = 'per_unit' | 'weighted' | 'both';
export type CategoryKind = 'fixed' | 'variable';
export type DrawKind = 'draw' | 'repay';

/** Choice lists: the text shown is also the value stored. */
export const SALES_CHANNELS: readonly string[] = vocabulary.SALES_CHANNELS;
export const PAYMENT_METHODS: readonly string[] = vocabulary.PAYMENT_METHODS;
export const DRAW_METHODS: readonly string[] = vocabulary.DRAW_METHODS;

/** Labels of stored codes, in the order the forms offer the codes. */
export const ORDER_STATUS_LABELS: Readonly<Record<OrderStatus, string>> = vocabulary.ORDER_STATUS_LABELS;
export const INVENTORY_TYPE_LABELS: Readonly<Record<InventoryEntryType, string>> = vocabulary.INVENTORY_TYPE_LABELS;
export const ALLOCATION_METHOD_LABELS: Readonly<Record<AllocationMethod, string>> = vocabulary.ALLOCATION_METHOD_LABELS;
export const COST_METHOD_LABELS: Readonly<Record<CostMethod, string>> = vocabulary.COST_METHOD_LABELS;
export const CATEGORY_KIND_LABELS: Readonly<Record<CategoryKind, string>> = vocabulary.CATEGORY_KIND_LABELS;
export const DRAW_KIND_LABELS: Readonly<Record<DrawKind, string>> = vocabulary.DRAW_KIND_LABELS;
