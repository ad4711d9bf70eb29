// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { App } from './App';
import { useAppStore, type AppSettings } from './appStore';
import { useBootState } from './bootState';
import { chooseRootView } from './rootView';
import { showToast } from './toastStore';

const initialApp = useAppStore.getInitialState();
const initialBoot = useBootState.getInitialState();
const complete: AppSettings = {
  companyName: 'VELMORA',
  currency: 'JPY',
  fiscalStartMonth: 1,
  logoPath: '',
  themeMode: 'dark',
  backupSchedule: 'none',
  backupRetention: 30,
  setupComplete: true,
};

beforeEach(() => {
  useAppStore.setState(initialApp, true);
  useBootState.setState(initialBoot, true);
});
afterEach(cleanup);

it.each([
  [false, true, complete, 'splash'],
  [true, false, complete, 'splash'],
  [true, true, null, 'setup'],
  [true, true, { ...complete, setupComplete: false }, 'setup'],
  [true, true, complete, 'page'],
] as const)('booted %s, loaded %s, settings %o -> %s', (booted, loaded, settings, view) => {
  expect(chooseRootView(booted, loaded, settings)).toBe(view);
});

it('keeps the overlays over the splash screen and answers the shortcuts during it', () => {
  render(<App />);
  expect(screen.getByText('VELMORA Finance')).toBeTruthy();
  act(() => showToast('info', 'お知らせ'));
  expect(screen.getByRole('status').textContent).toBe('お知らせ');
  act(() => useAppStore.getState().requestPage('data'));
  expect(screen.getByText('「データ管理」ページは現在ロックされています。')).toBeTruthy();

  fireEvent.keyDown(window, { key: 'n', ctrlKey: true });
  expect(useAppStore.getState().quickAdd).toBe('sale');
});

it('shows the current page in the frame once booted and loaded with setup complete', () => {
  useAppStore.getState().setSettings(complete);
  render(<App />);
  act(() => {
    useBootState.getState().setBooted();
    useBootState.getState().setLoaded();
  });
  expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('ダッシュボード');

  fireEvent.click(screen.getByRole('button', { name: 'レポート' }));
  expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('レポート');
});
