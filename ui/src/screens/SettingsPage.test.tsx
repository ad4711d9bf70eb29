// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi, type Mock } from 'vitest';
import { useAppStore, type AppSettings, type ThemeMode } from '../app/appStore';
import { useDataStore } from '../app/dataStore';
import { answerCalls, argsOf, resetToasts, toasts } from '../dialogs/testing';
import { retentionFromText, SettingsPage } from './SettingsPage';

// The core's own dialog answers here; the browser's chooser in front of it is tested on its own.
vi.mock('../app/fileChooser', () => ({
  withChosenFile: (_accept: string, command: () => Promise<unknown>) => command(),
}));
vi.mock('../bridge', () => ({
  call: vi.fn(),
  on: vi.fn(() => () => undefined),
  isBrowser: () => true,
  isDesktopShell: () => false,
}));
vi.mock('../app/layout/AppLayout', () => ({ AppLayout: ({ children }: { children: unknown }) => children }));

const settings: AppSettings = {
  companyName: 'VELMORA',
  currency: 'JPY',
  fiscalStartMonth: 4,
  logoPath: '',
  themeMode: 'light',
  backupSchedule: 'daily',
  backupRetention: 7,
  setupComplete: true,
};

// The sync card's panel reads its configuration on its own; its tests live beside it.
const answerCallsWithSync: typeof answerCalls = (handlers) =>
  answerCalls({ 'sync.readConfig': () => new Promise(() => undefined), ...handlers });

let applyTheme: Mock<(mode: ThemeMode) => void>;
beforeEach(() => {
  resetToasts();
  applyTheme = vi.fn<(mode: ThemeMode) => void>();
  useAppStore.setState({ settings, applyTheme });
  useDataStore.setState({ backups: [] });
  answerCallsWithSync({ 'repository.saveSettings': (args) => args.patch });
});

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

const retentionBox = () => screen.getByRole('spinbutton') as HTMLInputElement;
const save = () => fireEvent.click(screen.getByRole('button', { name: '設定を保存' }));

it('reads the backups-kept box as saved', () => {
  const cases: [string, number][] = [
    ['', 30],
    ['0', 30],
    ['abc', 30],
    ['12', 12],
    ['400', 400],
    ['2.5', 2.5],
  ];
  for (const [text, value] of cases) expect(retentionFromText(text)).toBe(value);
});

it('saves the edited record with setup complete and applies its theme only then', async () => {
  render(<SettingsPage />);
  fireEvent.change(screen.getByDisplayValue('ライト'), { target: { value: 'dark' } });
  fireEvent.change(retentionBox(), { target: { value: '' } });
  fireEvent.change(screen.getByPlaceholderText('VELMORA'), { target: { value: '  Studio  ' } });
  expect(applyTheme).not.toHaveBeenCalled();
  save();
  await waitFor(() =>
    expect(toasts()).toEqual([{ type: 'success', title: '設定を保存しました', description: undefined }]),
  );
  expect(argsOf('repository.saveSettings')).toEqual([
    { patch: { ...settings, companyName: 'Studio', themeMode: 'dark', backupRetention: 30, setupComplete: true } },
  ]);
  expect(applyTheme).toHaveBeenCalledWith('dark');
  expect(useAppStore.getState().settings?.companyName).toBe('Studio');
});

it('keeps the stored settings when the core refuses the record', async () => {
  answerCallsWithSync({
    'repository.saveSettings': () => {
      throw new Error('バックアップ保存数は1〜365の整数で入力してください');
    },
  });
  render(<SettingsPage />);
  fireEvent.change(retentionBox(), { target: { value: '400' } });
  save();
  await waitFor(() =>
    expect(toasts()).toEqual([
      {
        type: 'error',
        title: '設定の保存に失敗しました',
        description: 'バックアップ保存数は1〜365の整数で入力してください',
      },
    ]),
  );
  expect(useAppStore.getState().settings).toBe(settings);
  expect(applyTheme).not.toHaveBeenCalled();
  expect(retentionBox().value).toBe('400');
  expect((screen.getByRole('button', { name: '設定を保存' }) as HTMLButtonElement).disabled).toBe(false);
});

it('takes a chosen logo into the form and ignores a cancelled dialog', async () => {
  let chosen: string | null = null;
  answerCallsWithSync({ 'attachments.pick': () => chosen, 'attachments.imageDataUrl': () => null });
  render(<SettingsPage />);
  fireEvent.click(screen.getByRole('button', { name: 'ロゴを選択' }));
  await waitFor(() => expect(argsOf('attachments.pick')).toHaveLength(1));
  expect(toasts()).toEqual([]);
  chosen = '/mock/appdata/logo-1700000000000.PNG';
  fireEvent.click(screen.getByRole('button', { name: 'ロゴを選択' }));
  await waitFor(() => expect(screen.getByRole('button', { name: 'ロゴを変更' })).toBeTruthy());
  expect(toasts()).toEqual([
    { type: 'info', title: 'ロゴを選択しました', description: '保存するとレポートに反映されます' },
  ]);
});

it('starts its form again from settings read anew from the data, and saves those', async () => {
  render(<SettingsPage />);
  fireEvent.change(screen.getByPlaceholderText('VELMORA'), { target: { value: 'typed before' } });
  const restored: AppSettings = { ...settings, companyName: 'Atelier Sora', fiscalStartMonth: 12, themeMode: 'dark' };
  act(() => useAppStore.getState().loadedSettings(restored));
  expect((screen.getByPlaceholderText('VELMORA') as HTMLInputElement).value).toBe('Atelier Sora');
  expect((screen.getByLabelText('会計年度の開始月') as HTMLSelectElement).value).toBe('12');
  expect((screen.getByLabelText('外観') as HTMLSelectElement).value).toBe('dark');

  fireEvent.change(screen.getByLabelText('自動バックアップ'), { target: { value: 'weekly' } });
  save();
  await waitFor(() =>
    expect(toasts()).toContainEqual({ type: 'success', title: '設定を保存しました', description: undefined }),
  );
  expect(argsOf('repository.saveSettings')).toEqual([{ patch: { ...restored, backupSchedule: 'weekly' } }]);
});
