import type { InventoryEntryType } from '../../app/vocabulary';

/** The movement types in the order the screen offers them, with the direction each moves stock. */
export const INVENTORY_TYPES: readonly InventoryEntryType[] = ['in', 'return', 'damage', 'sample', 'adjustment'];

/** True for the types that add pieces to the stock. */
export function addsStock(type: InventoryEntryType): boolean {
  return type === 'in' || type === 'return';
}

/** The sign shown for a type: "+" or the minus sign U+2212. */
export function signOf(type: InventoryEntryType): string {
  return addsStock(type) ? '+' : '\u2212';
}

/** The word of the quantity field's caption for a type. */
export function quantityWord(type: InventoryEntryType): string {
  if (type === 'adjustment') return '調整（減らす場合のみ記入）';
  return addsStock(type) ? '増加' : '減少';
}
