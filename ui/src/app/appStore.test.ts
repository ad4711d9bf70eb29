// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { resolveTheme, useAppStore } from './appStore';

const initial = useAppStore.getInitialState();
const store = () => useAppStore.getState();

beforeEach(() => {
  useAppStore.setState(initial, true);
});

describe('page gate', () => {
  it('asks for a gated page, keeps the page on "no", and asks again next time', () => {
    store().requestPage('settings');
    expect(store().pendingGatePage).toBe('settings');
    expect(store().page).toBe('dashboard');

    store().denyGateAccess();
    expect(store().pendingGatePage).toBeNull();
    expect(store().page).toBe('dashboard');

    store().requestPage('settings');
    expect(store().pendingGatePage).toBe('settings');
  });

  it('opens the page on "yes" and opens it without asking for the rest of the run', () => {
    store().requestPage('orders');
    const before = store().unlockedPages;
    store().confirmGateAccess();
    expect(store().page).toBe('orders');
    expect(store().pendingGatePage).toBeNull();
    expect([...store().unlockedPages]).toEqual(['orders']);
    expect(store().unlockedPages).not.toBe(before);

    store().navigate('dashboard');
    store().requestPage('orders');
    expect(store().pendingGatePage).toBeNull();
    expect(store().page).toBe('orders');

    store().requestPage('inventory');
    expect(store().pendingGatePage).toBe('inventory');
  });

  it('ignores every request while the question is on screen', () => {
    store().requestPage('orders');
    store().requestPage('dashboard');
    store().requestPage('settings');
    expect(store().pendingGatePage).toBe('orders');
    expect(store().page).toBe('dashboard');
  });

  it('does nothing on "yes" without a question', () => {
    store().confirmGateAccess();
    expect(store().page).toBe('dashboard');
    expect(store().unlockedPages.size).toBe(0);
  });

  it('opens ungated pages at once, with their options', () => {
    store().requestPage('products', { productId: 5 });
    expect(store().page).toBe('products');
    expect(store().selectedProductId).toBe(5);
  });
});

describe('navigation', () => {
  it('keeps the selected product off the products page and clears it on the product list', () => {
    store().requestPage('products', { productId: 5 });
    store().navigate('dashboard');
    expect(store().selectedProductId).toBe(5);
    store().navigate('products');
    expect(store().selectedProductId).toBeNull();
  });

  it('opens a product in one change, without the gate', () => {
    const pages: [string, number | null][] = [];
    const unsubscribe = useAppStore.subscribe((s) => pages.push([s.page, s.selectedProductId]));
    store().openProduct(7);
    unsubscribe();
    expect(pages).toEqual([['products', 7]]);
  });

  it('holds one quick-entry dialog at a time', () => {
    store().openQuickAdd('sale');
    store().openQuickAdd('expense');
    expect(store().quickAdd).toBe('expense');
    store().closeQuickAdd();
    expect(store().quickAdd).toBeNull();
  });
});

// A stand-in for the platform's colour-scheme query that counts its listeners.
function fakeColourScheme(prefersDark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: prefersDark,
    addEventListener: (_type: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_type: string, listener: () => void) => listeners.delete(listener),
  };
  window.matchMedia = (() => query) as unknown as typeof window.matchMedia;
  return {
    listeners,
    change(dark: boolean) {
      query.matches = dark;
      for (const listener of [...listeners]) listener();
    },
  };
}

describe('theme', () => {
  it.each([
    ['system', true, 'dark'],
    ['system', false, 'light'],
    ['light', true, 'light'],
    ['dark', false, 'dark'],
  ] as const)('%s with a dark system preference %s resolves to %s', (mode, prefersDark, expected) => {
    expect(resolveTheme(mode, prefersDark)).toBe(expected);
  });

  it('sets the root class and the resolved theme', () => {
    fakeColourScheme(true);
    store().applyTheme('light');
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    expect(store().resolvedTheme).toBe('light');
    store().applyTheme('dark');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(store().resolvedTheme).toBe('dark');
  });

  it('follows the system with exactly one listener, and stops when a fixed theme is chosen', () => {
    const scheme = fakeColourScheme(false);
    store().applyTheme('system');
    store().applyTheme('system');
    expect(scheme.listeners.size).toBe(1);
    expect(store().resolvedTheme).toBe('light');

    scheme.change(true);
    expect(store().resolvedTheme).toBe('dark');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(scheme.listeners.size).toBe(1);

    store().applyTheme('light');
    expect(scheme.listeners.size).toBe(0);
    scheme.change(true);
    expect(store().resolvedTheme).toBe('light');
    expect(document.documentElement.classList.contains('dark')).toBe(false);
  });
});
