// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { App } from './App';
import { useAppStore, type AppSettings } from '../app/appStore';
import { useBootState } from '../app/bootState';
import { useDataStore } from '../app/dataStore';
import { chooseRootView } from './rootView';
import { showToast } from '../app/toastStore';

// The core never answers here: the boot stays on its first step.
vi.mock('../bridge', () => ({
  call: vi.fn(() => new Promise(() => undefined)),
  on: vi.fn(() => () => undefined),
  isBrowser: () => false,
  isDesktopShell: () => false,
}));

const initialApp = useAppStore.getInitialState();
const initialData = useDataStore.getInitialState();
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
  useDataStore.setState(initialData, true);
});
afterEach(cleanup);

it.each([
  [false, true, complete, null, 'splash'],
  [true, false, complete, null, 'splash'],
  [true, true, null, null, 'setup'],
  [true, true, { ...complete, setupComplete: false }, null, 'setup'],
  [true, true, complete, null, 'page'],
  // A settings read that failed keeps the splash (with its retry), never the setup wizard.
  [true, true, null, 'database is locked', 'splash'],
] as const)('booted %s, loaded %s, settings %o, failure %s -> %s', (booted, loaded, settings, failure, view) => {
  expect(chooseRootView(booted, loaded, settings, failure)).toBe(view);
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
    useDataStore.setState({ loaded: true });
  });
  expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('ダッシュボード');

  fireEvent.click(screen.getByRole('button', { name: 'レポート' }));
  expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('レポート');
});
