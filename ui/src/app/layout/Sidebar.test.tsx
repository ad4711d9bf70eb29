// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useSyncStatusStore } from '../../sync/syncStatusStore';
import { useAppStore, type AppSettings } from '../appStore';
import { DEFAULT_SETTINGS } from '../../dialogs/testing';
import { Sidebar } from './Sidebar';

const initialApp = useAppStore.getInitialState();
const initialSync = useSyncStatusStore.getInitialState();

const settings = (companyName: string): AppSettings => ({ ...DEFAULT_SETTINGS, companyName });

beforeEach(() => {
  useAppStore.setState(initialApp, true);
  useSyncStatusStore.setState(initialSync, true);
  render(<Sidebar />);
});
afterEach(cleanup);

const entry = (label: string) => screen.getByRole('button', { name: label });
const hasPadlock = (label: string) => entry(label).querySelector('svg.lucide-lock') !== null;

describe('brand block', () => {
  it('shows "VELMORA" until settings are loaded, then the company name as it is', () => {
    expect(screen.getByTestId('company-name').textContent).toBe('VELMORA');
    act(() => useAppStore.getState().setSettings(settings('')));
    expect(screen.getByTestId('company-name').textContent).toBe('');
  });
});

describe('navigation', () => {
  it('lists every page in order', () => {
    const labels = within(screen.getByRole('navigation'))
      .getAllByRole('button')
      .map((b) => b.textContent);
    expect(labels).toEqual([
      'ダッシュボード',
      '売上',
      '経費',
      '商品',
      '在庫',
      '注文',
      'ねん出',
      'レポート',
      'データ管理',
      '設定',
    ]);
  });

  it('drops the padlock of a page answered "はい" and marks it current', () => {
    expect(['在庫', '注文', 'データ管理', '設定'].every(hasPadlock)).toBe(true);
    expect(hasPadlock('売上')).toBe(false);

    fireEvent.click(entry('注文'));
    act(() => useAppStore.getState().confirmGateAccess());

    expect(hasPadlock('注文')).toBe(false);
    expect(entry('注文').getAttribute('aria-current')).toBe('page');
    expect(['在庫', 'データ管理', '設定'].every(hasPadlock)).toBe(true);
  });
});

describe('sync status', () => {
  const lines = () => screen.getByTitle('同期設定を開く').textContent;

  it.each([
    ['unconfigured', 0, 'クラウド同期未接続'],
    ['online', 0, '同期しています最新の状態に同期済み'],
    ['online', 3, '同期しています最新の状態に同期済み · 3件待機中'],
    ['connecting', 0, '同期しています接続中…'],
    ['offline', 2, 'クラウド同期オフライン（復帰時に自動同期）'],
  ] as const)('phase %s with %s waiting reads %s', (phase, pending, text) => {
    act(() => useSyncStatusStore.getState().applyStatus({ phase, pendingCount: pending }));
    expect(lines()).toBe(text);
  });

  it('asks for the settings page through the gate', () => {
    fireEvent.click(screen.getByTitle('同期設定を開く'));
    expect(useAppStore.getState().pendingGatePage).toBe('settings');
  });
});

describe('quick-entry menu', () => {
  const toggle = () => screen.getByRole('button', { name: 'クイック登録' });
  // The menu opens on the press of the main mouse button, as a click begins.
  const press = (element: Element) =>
    fireEvent.pointerDown(element, { button: 0, ctrlKey: false, pointerType: 'mouse' });
  const items = () => screen.getAllByRole('menuitem');

  it('opens and closes on its button and closes on a press outside', async () => {
    press(toggle());
    expect(screen.getByRole('menu')).toBeTruthy();
    press(toggle());
    expect(screen.queryByRole('menu')).toBeNull();

    press(toggle());
    // The menu listens for presses outside from the turn after it opened.
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    press(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('runs the chosen entry after closing, and a press inside keeps the menu open', async () => {
    press(toggle());
    const item = screen.getByRole('menuitem', { name: '経費を追加' });
    press(item);
    expect(screen.getByRole('menu')).toBeTruthy();
    fireEvent.click(item);
    expect(screen.queryByRole('menu')).toBeNull();
    await waitFor(() => expect(useAppStore.getState().quickAdd).toBe('expense'));
    // The entry's dialog will hand focus back to the menu's button.
    expect(document.activeElement).toBe(toggle());
  });

  it('answers the arrow keys, Home, End and Escape', async () => {
    toggle().focus();
    fireEvent.keyDown(toggle(), { key: 'ArrowDown' });
    await waitFor(() => expect(document.activeElement).toBe(items()[0]));
    expect(items().map((item) => item.textContent)).toEqual(['売上を追加', '経費を追加', '商品を追加', '注文を追加']);

    const steps: Array<[string, number]> = [
      ['ArrowDown', 1],
      ['ArrowDown', 2],
      ['ArrowUp', 1],
      ['End', 3],
      ['Home', 0],
    ];
    for (const [key, expected] of steps) {
      fireEvent.keyDown(document.activeElement!, { key });
      await waitFor(() => expect(document.activeElement, key).toBe(items()[expected]));
    }

    fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
    await waitFor(() => expect(useAppStore.getState().quickAdd).toBe('sale'));

    act(() => useAppStore.getState().closeQuickAdd());
    fireEvent.keyDown(toggle(), { key: 'Enter' });
    await waitFor(() => expect(document.activeElement).toBe(items()[0]));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(toggle()));
    expect(useAppStore.getState().quickAdd).toBeNull();
  });
});
