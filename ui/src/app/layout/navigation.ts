import {
  Boxes,
  FileChartColumnIncreasing,
  FolderOpen,
  HandCoins,
  House,
  Receipt,
  Settings,
  ShoppingBag,
  Tags,
  Wallet,
  type LucideIcon,
} from 'lucide-react';
import type { PageKey, QuickAddKind } from '../appStore';
import type { SyncPhase } from '../../sync/syncStatusStore';

export interface NavItem {
  key: PageKey;
  label: string;
  icon: LucideIcon;
}

/** The sidebar's navigation, one entry per page, in display order. */
export const NAV_ITEMS: readonly NavItem[] = [
  { key: 'dashboard', label: 'ダッシュボード', icon: House },
  { key: 'sales', label: '売上', icon: Wallet },
  { key: 'expenses', label: '経費', icon: Receipt },
  { key: 'products', label: '商品', icon: Tags },
  { key: 'inventory', label: '在庫', icon: Boxes },
  { key: 'orders', label: '注文', icon: ShoppingBag },
  { key: 'draws', label: 'ねん出', icon: HandCoins },
  { key: 'reports', label: 'レポート', icon: FileChartColumnIncreasing },
  { key: 'data', label: 'データ管理', icon: FolderOpen },
  { key: 'settings', label: '設定', icon: Settings },
];

export interface QuickAddItem {
  key: QuickAddKind;
  label: string;
  icon: LucideIcon;
}

/** The quick-entry menu, in display order. */
export const QUICK_ADD_ITEMS: readonly QuickAddItem[] = [
  { key: 'sale', label: '売上を追加', icon: Wallet },
  { key: 'expense', label: '経費を追加', icon: Receipt },
  { key: 'product', label: '商品を追加', icon: Tags },
  { key: 'order', label: '注文を追加', icon: ShoppingBag },
];

/** Colour of the sync status dot by phase; an unknown phase looks "unconfigured". */
export const SYNC_PHASE_DOT_CLASSES: Readonly<Record<SyncPhase, string>> = {
  online: 'bg-emerald-500',
  connecting: 'bg-amber-400 animate-pulse',
  offline: 'bg-red-500',
  auth_required: 'bg-amber-400',
  disabled: 'bg-zinc-300 dark:bg-zinc-600',
  unconfigured: 'bg-zinc-300 dark:bg-zinc-600',
  error: 'bg-red-500',
};

export function syncDotClass(phase: string): string {
  return SYNC_PHASE_DOT_CLASSES[phase as SyncPhase] ?? SYNC_PHASE_DOT_CLASSES.unconfigured;
}
