// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { useAppStore } from '../app/appStore';
import { PageGateDialog } from './PageGateDialog';

const initial = useAppStore.getInitialState();
beforeEach(() => {
  useAppStore.setState(initial, true);
  render(<PageGateDialog />);
});
afterEach(cleanup);

const ask = (page: 'settings' | 'orders') => act(() => useAppStore.getState().requestPage(page));

it('asks with the page name and keeps the page on "いいえ"', () => {
  ask('settings');
  expect(screen.getByRole('dialog', { name: 'ページはロックされています' })).toBeTruthy();
  expect(screen.getByText('「設定」ページは現在ロックされています。')).toBeTruthy();

  fireEvent.click(screen.getByRole('button', { name: 'いいえ' }));
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(useAppStore.getState().page).toBe('dashboard');
});

it.each([
  ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
  ['the close button', () => fireEvent.click(screen.getByRole('button', { name: '閉じる' }))],
  ['the overlay', () => fireEvent.click(screen.getByRole('dialog').parentElement!)],
])('answers "no" on %s', (_how, close) => {
  ask('orders');
  close();
  expect(useAppStore.getState().pendingGatePage).toBeNull();
  expect(useAppStore.getState().unlockedPages.size).toBe(0);
  expect(useAppStore.getState().page).toBe('dashboard');
});

it('opens the page on "はい"', () => {
  ask('orders');
  fireEvent.click(screen.getByRole('button', { name: 'はい' }));
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(useAppStore.getState().page).toBe('orders');
});
