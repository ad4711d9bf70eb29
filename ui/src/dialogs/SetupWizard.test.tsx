// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi, type Mock } from 'vitest';
import { useAppStore, type AppSettings, type ThemeMode } from '../app/appStore';
import { SetupWizard } from './SetupWizard';
import { answerCalls, argsOf, DEFAULT_SETTINGS, fillDataStore, resetToasts, toasts } from './testing';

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

const initialApp = useAppStore.getInitialState();
let refresh: ReturnType<typeof fillDataStore>;
let applyTheme: Mock<(mode: ThemeMode) => void>;
beforeEach(() => {
  refresh = fillDataStore();
  resetToasts();
  applyTheme = vi.fn<(mode: ThemeMode) => void>();
  useAppStore.setState({ ...initialApp, applyTheme }, true);
  answerCalls({ 'repository.saveSettings': (args) => args.patch });
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

const forward = () => screen.getByRole('button', { name: /^(次へ|開始する)$/ }) as HTMLButtonElement;
const goTo = (heading: string) => {
  while (!screen.queryByText(heading)) fireEvent.click(forward());
};

it('finishing untouched saves the default settings, applies the theme and refreshes', async () => {
  render(<SetupWizard />);
  expect(screen.getByText('ようこそ')).toBeTruthy();
  expect((screen.getByText('戻る') as HTMLButtonElement).disabled).toBe(true);
  goTo('ロゴ（任意）');
  expect(forward().textContent).toBe('開始する');
  fireEvent.click(forward());

  await waitFor(() => expect(toasts()).toHaveLength(1));
  const expected: AppSettings = DEFAULT_SETTINGS;
  expect(argsOf('repository.saveSettings')).toEqual([{ patch: expected }]);
  expect(useAppStore.getState().settings).toEqual(expected);
  expect(applyTheme).toHaveBeenCalledWith('system');
  expect(refresh.refresh).toHaveBeenCalled();
  expect(toasts()).toEqual([
    { type: 'success', title: 'セットアップが完了しました', description: 'VELMORA Finance へようこそ' },
  ]);
});

it('keeps the company step closed while the name is blank; Enter moves on otherwise', () => {
  render(<SetupWizard />);
  goTo('会社名・ブランド名');
  const name = screen.getByLabelText('会社名');
  expect(document.activeElement).toBe(name);
  fireEvent.change(name, { target: { value: '   ' } });
  expect(forward().disabled).toBe(true);
  fireEvent.keyDown(name, { key: 'Enter' });
  expect(screen.getByText('会社名・ブランド名')).toBeTruthy();

  fireEvent.change(name, { target: { value: ' Atelier ' } });
  fireEvent.keyDown(name, { key: 'Enter' });
  expect(screen.getByText('通貨')).toBeTruthy();
  fireEvent.click(screen.getByText('戻る'));
  expect((screen.getByLabelText('会社名') as HTMLInputElement).value).toBe(' Atelier ');
});

it('saves the choices made: name trimmed, currency, month and logo', async () => {
  answerCalls({
    'repository.saveSettings': (args) => args.patch,
    'attachments.pick': () => '/mock/appdata/logo-17.PNG',
    'attachments.imageDataUrl': () => 'data:image/png;base64,eA==',
  });
  render(<SetupWizard />);
  goTo('会社名・ブランド名');
  fireEvent.change(screen.getByLabelText('会社名'), { target: { value: ' Atelier ' } });
  goTo('通貨');
  expect(screen.getByText('日本円は「整数の円」で正確に保存されます。')).toBeTruthy();
  fireEvent.click(screen.getByText('米ドル (USD)'));
  expect(screen.getByText('現在は表示用です。変換は将来対応予定です。')).toBeTruthy();
  goTo('会計年度の開始月');
  fireEvent.change(screen.getByLabelText('開始月'), { target: { value: '4' } });
  goTo('ロゴ（任意）');
  fireEvent.click(screen.getByText('ロゴを選択'));
  expect(((await screen.findByAltText('logo')) as HTMLImageElement).src).toBe('data:image/png;base64,eA==');
  fireEvent.click(forward());

  await waitFor(() => expect(argsOf('repository.saveSettings')).toHaveLength(1));
  expect(argsOf('repository.saveSettings')[0].patch).toMatchObject({
    companyName: 'Atelier',
    currency: 'USD',
    fiscalStartMonth: 4,
    logoPath: '/mock/appdata/logo-17.PNG',
  });
  expect(argsOf('attachments.pick')).toEqual([{ kind: 'logo' }]);
});

it('reports a refused save and stays on the last step with the settings unchanged', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  answerCalls({ 'repository.saveSettings': () => Promise.reject(new Error('[{"message": "too long"}]')) });
  render(<SetupWizard />);
  goTo('ロゴ（任意）');
  fireEvent.click(forward());
  await waitFor(() =>
    expect(toasts()).toEqual([{ type: 'error', title: 'セットアップに失敗しました', description: undefined }]),
  );
  expect(screen.getByText('ロゴ（任意）')).toBeTruthy();
  expect(forward().disabled).toBe(false);
  expect(useAppStore.getState().settings).toBeNull();
  expect(refresh.refresh).not.toHaveBeenCalled();
});

it('reports a failed logo pick and keeps the logo', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  answerCalls({ 'attachments.pick': () => Promise.reject(new Error('unsupported attachment file type: a.gif')) });
  render(<SetupWizard />);
  goTo('ロゴ（任意）');
  fireEvent.click(screen.getByText('ロゴを選択'));
  await waitFor(() =>
    expect(toasts()).toEqual([{ type: 'error', title: 'ロゴの読み込みに失敗しました', description: undefined }]),
  );
  expect(screen.getByText('ロゴを選択')).toBeTruthy();
});
