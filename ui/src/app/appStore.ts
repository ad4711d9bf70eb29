import { create } from 'zustand';

export type PageKey =
  | 'dashboard'
  | 'sales'
  | 'expenses'
  | 'products'
  | 'inventory'
  | 'orders'
  | 'draws'
  | 'reports'
  | 'data'
  | 'settings';
export type QuickAddKind = 'sale' | 'expense' | 'product' | 'order';
export type ThemeMode = 'system' | 'light' | 'dark';
export type ResolvedTheme = 'light' | 'dark';
export type CurrencyCode = 'JPY' | 'USD' | 'EUR';
export type BackupSchedule = 'none' | 'daily' | 'weekly';

/** The device-local settings as the core reads and saves them. */
export interface AppSettings {
  companyName: string;
  currency: CurrencyCode;
  fiscalStartMonth: number;
  logoPath: string;
  themeMode: ThemeMode;
  backupSchedule: BackupSchedule;
  backupRetention: number;
  setupComplete: boolean;
}

/** Pages that ask once per run whether to open them. */
export const GATED_PAGES: ReadonlySet<PageKey> = new Set<PageKey>(['inventory', 'orders', 'data', 'settings']);

/** Names of the gated pages in the gate's question. */
export const GATED_PAGE_LABELS: Readonly<Partial<Record<PageKey, string>>> = {
  inventory: '在庫',
  orders: '注文',
  data: 'データ管理',
  settings: '設定',
};

export function isPageGated(page: PageKey): boolean {
  return GATED_PAGES.has(page);
}

export interface NavigateOptions {
  productId?: number;
}

export interface AppStoreState {
  page: PageKey;
  selectedProductId: number | null;
  settings: AppSettings | null;
  /** Counts the readings of the settings from the data (start-up, restores); a form kept on a screen starts again from each. */
  settingsLoads: number;
  resolvedTheme: ResolvedTheme;
  pendingGatePage: PageKey | null;
  unlockedPages: ReadonlySet<PageKey>;
  quickAdd: QuickAddKind | null;

  navigate: (page: PageKey, options?: NavigateOptions) => void;
  requestPage: (page: PageKey, options?: NavigateOptions) => void;
  confirmGateAccess: () => void;
  denyGateAccess: () => void;
  openProduct: (productId: number) => void;
  openQuickAdd: (kind: QuickAddKind) => void;
  closeQuickAdd: () => void;
  setSettings: (settings: AppSettings) => void;
  /** The settings as read from the data: held, counted and their theme applied. */
  loadedSettings: (settings: AppSettings) => void;
  applyTheme: (mode: ThemeMode) => void;
  isPageGated: (page: PageKey) => boolean;
}

const DARK_SCHEME_QUERY = '(prefers-color-scheme: dark)';

/** "system" follows the platform's preference; "light" and "dark" stay. */
export function resolveTheme(mode: ThemeMode, systemPrefersDark: boolean): ResolvedTheme {
  if (mode === 'system') return systemPrefersDark ? 'dark' : 'light';
  return mode;
}

// The one listener on the system colour scheme, present only while the setting is "system".
let systemSchemeListener: { query: MediaQueryList; listener: () => void } | null = null;

export const useAppStore = create<AppStoreState>()((set, get) => ({
  page: 'dashboard',
  selectedProductId: null,
  settings: null,
  settingsLoads: 0,
  resolvedTheme: 'dark',
  pendingGatePage: null,
  unlockedPages: new Set<PageKey>(),
  quickAdd: null,

  navigate: (page, options) => {
    set((state) => ({
      page,
      selectedProductId: page === 'products' ? (options?.productId ?? null) : state.selectedProductId,
    }));
  },

  requestPage: (page, options) => {
    const { pendingGatePage, unlockedPages, navigate } = get();
    if (pendingGatePage !== null) return;
    if (isPageGated(page) && !unlockedPages.has(page)) {
      set({ pendingGatePage: page });
      return;
    }
    navigate(page, options);
  },

  confirmGateAccess: () => {
    const { pendingGatePage: page, unlockedPages, navigate } = get();
    if (page === null) return;
    set({ unlockedPages: new Set([...unlockedPages, page]), pendingGatePage: null });
    navigate(page);
  },

  denyGateAccess: () => set({ pendingGatePage: null }),

  openProduct: (productId) => set({ page: 'products', selectedProductId: productId }),

  openQuickAdd: (kind) => set({ quickAdd: kind }),

  closeQuickAdd: () => set({ quickAdd: null }),

  setSettings: (settings) => set({ settings }),

  loadedSettings: (settings) => {
    set((state) => ({ settings, settingsLoads: state.settingsLoads + 1 }));
    get().applyTheme(settings.themeMode);
  },

  applyTheme: (mode) => {
    const query = window.matchMedia(DARK_SCHEME_QUERY);
    const resolved = resolveTheme(mode, query.matches);
    document.documentElement.classList.toggle('dark', resolved === 'dark');
    set({ resolvedTheme: resolved });

    if (systemSchemeListener) {
      systemSchemeListener.query.removeEventListener('change', systemSchemeListener.listener);
      systemSchemeListener = null;
    }
    if (mode === 'system') {
      const listener = () => get().applyTheme('system');
      query.addEventListener('change', listener);
      systemSchemeListener = { query, listener };
    }
  },

  isPageGated,
}));
