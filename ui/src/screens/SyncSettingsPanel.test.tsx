// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerCalls, argsOf, resetToasts, toasts, type Handler } from '../dialogs/testing';
import { call } from '../bridge';
import type { SyncConfigReading } from '../sync/syncCommands';
import { formatSyncTime, initialDeviceName, SyncSettingsPanel, syncStatusText } from './SyncSettingsPanel';
import { useSyncStatusStore, type SyncPhase, type SyncStatus } from '../sync/syncStatusStore';

vi.mock('../bridge', () => ({
  call: vi.fn(),
  on: vi.fn(() => () => undefined),
  isBrowser: () => true,
  isDesktopShell: () => false,
}));

const ADDRESS = 'https://abcdefgh.supabase.co';
const KEY = 'eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.public';

const reading = (over: Partial<SyncConfigReading> = {}): SyncConfigReading => ({
  supabaseUrl: ADDRESS,
  supabaseAnonKey: KEY,
  fromEnv: false,
  storedDeviceName: '事務所のPC',
  identityName: 'PC の端末',
  defaultDeviceOsLabel: 'PC',
  ...over,
});

const INITIAL: SyncStatus = {
  phase: 'unconfigured',
  email: '',
  pendingCount: 0,
  lastSyncAt: '',
  lastError: '',
  deviceName: '',
};

function status(over: Partial<SyncStatus>) {
  act(() => useSyncStatusStore.setState(over));
}

/** Answers the first reading with `config` and the other commands with `handlers`. */
function answer(config: SyncConfigReading, handlers: Record<string, Handler> = {}) {
  answerCalls({
    'sync.readConfig': () => config,
    'sync.saveConfig': () => ({ ok: true, error: '' }),
    'sync.start': () => ({ started: true }),
    'sync.logout': () => null,
    ...handlers,
  });
}

async function open(config = reading(), phase: SyncPhase = 'disabled', handlers: Record<string, Handler> = {}) {
  useSyncStatusStore.setState({ ...INITIAL, phase });
  answer(config, handlers);
  render(<SyncSettingsPanel />);
  await screen.findByText('端末名（同期先の表示名）');
}

/** A command whose answer the test releases itself, to look at the panel meanwhile. */
function held() {
  let release: (value: unknown) => void = () => undefined;
  const promise = new Promise((resolve) => (release = resolve));
  return { handler: () => promise, release: (value: unknown) => act(() => release(value)) };
}

const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const click = (name: string | RegExp) => fireEvent.click(button(name));
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const messageShown = (text: string) => screen.queryByText(text) !== null;

const originalTz = process.env.TZ;
beforeEach(() => resetToasts());
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});
afterAll(() => {
  process.env.TZ = originalTz;
});

describe('first reading', () => {
  it('takes the device name from the stored name, then the identity, then the platform', () => {
    const cases: [Partial<SyncConfigReading>, string][] = [
      [{}, '事務所のPC'],
      [{ storedDeviceName: '' }, 'PC の端末'],
      [{ storedDeviceName: '', identityName: '' }, 'PC'],
    ];
    for (const [over, name] of cases) expect(initialDeviceName(reading(over))).toBe(name);
  });

  it('shows only the loading line until the reading is done, and stays there when it fails', async () => {
    const reply = held();
    answerCalls({ 'sync.readConfig': reply.handler });
    render(<SyncSettingsPanel />);
    expect(screen.getByText('読み込み中…')).toBeTruthy();
    expect(screen.queryByText('端末名（同期先の表示名）')).toBeNull();
    reply.release(reading());
    await screen.findByDisplayValue('事務所のPC');
    cleanup();

    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    answerCalls({ 'sync.readConfig': () => Promise.reject(new Error('database is locked')) });
    render(<SyncSettingsPanel />);
    await waitFor(() => expect(logged).toHaveBeenCalled());
    expect(screen.getByText('読み込み中…')).toBeTruthy();
    logged.mockRestore();
  });

  it('sends the user-agent text so the core can name the platform', async () => {
    await open();
    expect(argsOf('sync.readConfig')).toEqual([{ platform: navigator.userAgent }]);
  });

  it.each([
    ['a stored address', reading(), true, false],
    ['the built-in address', reading({ fromEnv: true }), true, true],
    ['no address at all', reading({ fromEnv: true, supabaseUrl: '', supabaseAnonKey: '' }), false, false],
    ['an address without a key', reading({ supabaseAnonKey: '' }), false, false],
  ])('with %s shows the connection or the box to enter it', async (_, config, known, builtInNote) => {
    await open(config, 'unconfigured');
    expect(screen.queryByText(config.supabaseUrl || '-') !== null).toBe(known);
    expect(messageShown('（ビルド時の初期値。変更はこの画面から上書きできます）')).toBe(builtInNote);
    expect(screen.queryByText('接続設定') !== null).toBe(!known);
    expect(screen.queryByRole('button', { name: '接続設定を変更' }) !== null).toBe(known);
  });
});

describe('status row', () => {
  it.each<[SyncPhase, string]>([
    ['unconfigured', '未接続'],
    ['disabled', '同期オフ'],
    ['auth_required', 'ログインが必要です'],
    ['connecting', 'オンライン（リアルタイム同期）'],
    ['online', 'オンライン（リアルタイム同期）'],
    ['offline', 'オフライン（復帰時に自動同期）'],
    ['error', '同期エラー'],
  ])('reads the phase %s as %s', (phase, text) => {
    expect(syncStatusText(phase)).toBe(text);
  });

  it('follows the store live: pill, last sync time and the error box only while offline', async () => {
    process.env.TZ = 'Asia/Tokyo';
    await open(reading(), 'online');
    const text = () => screen.getByTestId('sync-status-text').textContent;
    expect(text()).toBe('オンライン（リアルタイム同期）');
    expect(screen.queryByText(/件を同期待ち/)).toBeNull();
    expect(screen.queryByText(/最終同期/)).toBeNull();

    status({ pendingCount: 3, lastSyncAt: '2026-01-05T00:03:07.120Z', lastError: 'ネットワークに接続できません' });
    expect(screen.getByText('3件を同期待ち')).toBeTruthy();
    expect(screen.getByText('最終同期 2026/1/5 9:03:07')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();

    status({ phase: 'offline' });
    expect(text()).toBe('オフライン（復帰時に自動同期）');
    expect(screen.getByRole('alert').textContent).toBe('通信エラー: ネットワークに接続できません');

    status({ phase: 'online', pendingCount: 0 });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByText(/件を同期待ち/)).toBeNull();
  });

  it('writes the last sync time as local time without leading zeros on month, day and hour', () => {
    process.env.TZ = 'UTC';
    const cases: [string, string][] = [
      ['2026-01-05T09:03:07.000Z', '2026/1/5 9:03:07'],
      ['2026-12-31T23:59:59.999Z', '2026/12/31 23:59:59'],
      ['2026-03-10T00:00:00.000Z', '2026/3/10 0:00:00'],
      ['not a time', 'not a time'],
    ];
    for (const [iso, text] of cases) expect(formatSyncTime(iso)).toBe(text);
  });
});

describe('connection', () => {
  it('connects with the values typed, shows a refusal and keeps the box open until one is accepted', async () => {
    const results = [
      { ok: false, error: 'プロジェクトURLは https:// で始まる必要があります' },
      { ok: true, error: '同期の準備ができました。ログインしてください。' },
    ];
    const reply = held();
    await open(reading({ supabaseUrl: '', supabaseAnonKey: '', fromEnv: true }), 'unconfigured', {
      'sync.saveConfig': () => (argsOf('sync.saveConfig').length === 1 ? results[0] : reply.handler()),
    });
    // Typing both values must not hide the fields before the connect button is pressed.
    type('Supabase プロジェクトURL', 'http://abcdefgh.supabase.co');
    type('anon / public キー', KEY);
    expect((screen.getByLabelText('anon / public キー') as HTMLInputElement).type).toBe('password');
    click('同期を有効化して接続');
    await screen.findByText(results[0].error);
    expect(screen.getByText('接続設定')).toBeTruthy();

    type('Supabase プロジェクトURL', ADDRESS);
    click('同期を有効化して接続');
    await waitFor(() => expect(button('接続中…').disabled).toBe(true));
    expect(messageShown(results[0].error)).toBe(false);
    reply.release(results[1]);
    await screen.findByText(results[1].error);
    expect(screen.queryByText('接続設定')).toBeNull();
    expect(screen.getByText(ADDRESS)).toBeTruthy();
    expect(argsOf('sync.saveConfig')).toEqual([
      { supabaseUrl: 'http://abcdefgh.supabase.co', supabaseAnonKey: KEY, deviceName: '事務所のPC', enabled: true },
      { supabaseUrl: ADDRESS, supabaseAnonKey: KEY, deviceName: '事務所のPC', enabled: true },
    ]);
  });

  it('lets known connection values be replaced, and the built-in note goes once they are stored', async () => {
    await open(reading({ fromEnv: true }), 'disabled');
    click('接続設定を変更');
    expect((screen.getByLabelText('Supabase プロジェクトURL') as HTMLInputElement).value).toBe(ADDRESS);
    type('Supabase プロジェクトURL', 'https://other.supabase.co');
    click('同期を有効化して接続');
    await screen.findByText('https://other.supabase.co');
    expect(screen.queryByText('接続設定')).toBeNull();
    expect(messageShown('（ビルド時の初期値。変更はこの画面から上書きできます）')).toBe(false);
    expect(argsOf('sync.saveConfig')[0]).toMatchObject({ supabaseUrl: 'https://other.supabase.co', enabled: true });
  });

  it('resumes a turned-off sync with the known values and shows the notice', async () => {
    await open(reading(), 'disabled', {
      'sync.saveConfig': () => ({ ok: true, error: '同期の準備ができました。ログインしてください。' }),
    });
    click('同期を再開する');
    await screen.findByText('同期の準備ができました。ログインしてください。');
    expect(argsOf('sync.saveConfig')).toEqual([
      { supabaseUrl: ADDRESS, supabaseAnonKey: KEY, deviceName: '事務所のPC', enabled: true },
    ]);
  });

  it.each<SyncPhase>(['unconfigured', 'auth_required', 'online'])(
    'offers resume only when sync is off with a known connection (phase %s)',
    async (phase) => {
      await open(reading(), phase);
      expect(screen.queryByRole('button', { name: '同期を再開する' })).toBeNull();
    },
  );
});

describe('device name and turning off', () => {
  it.each<SyncPhase>(['online', 'connecting', 'auth_required', 'offline'])(
    'saving the name while %s leaves sync on or off as stored, and never shows the result',
    async (phase) => {
      await open(reading(), phase, {
        'sync.saveConfig': () => ({ ok: false, error: 'プロジェクトURLは https:// で始まる必要があります' }),
      });
      type('端末名（同期先の表示名）', '');
      click('保存');
      await waitFor(() =>
        expect(toasts()).toEqual([{ type: 'success', title: '端末名を保存しました', description: undefined }]),
      );
      expect(argsOf('sync.saveConfig')).toEqual([{ supabaseUrl: ADDRESS, supabaseAnonKey: KEY, deviceName: '' }]);
      expect(messageShown('プロジェクトURLは https:// で始まる必要があります')).toBe(false);
      expect((screen.getByLabelText('端末名（同期先の表示名）') as HTMLInputElement).value).toBe('');
    },
  );

  it('limits the name to 60 characters', async () => {
    await open();
    expect((screen.getByLabelText('端末名（同期先の表示名）') as HTMLInputElement).maxLength).toBe(60);
  });

  it('turns sync off and says the local data stays', async () => {
    await open(reading(), 'online');
    click('同期をオフにする');
    await waitFor(() =>
      expect(toasts()).toEqual([
        { type: 'info', title: '同期をオフにしました', description: 'ローカルのデータはそのまま残ります' },
      ]),
    );
    expect(argsOf('sync.saveConfig')).toEqual([
      { supabaseUrl: ADDRESS, supabaseAnonKey: KEY, deviceName: '事務所のPC', enabled: false },
    ]);
  });
});

describe('account', () => {
  it('shows a failed sign-in as the message and starts nothing', async () => {
    await open(reading(), 'auth_required', { 'sync.signIn': () => ({ error: 'Invalid login credentials' }) });
    type('メールアドレス', '  owner@example.com ');
    type('パスワード', ' secret pass ');
    click('ログイン');
    await screen.findByText('Invalid login credentials');
    expect(argsOf('sync.signIn')).toEqual([{ email: 'owner@example.com', password: ' secret pass ' }]);
    expect(argsOf('sync.start')).toEqual([]);
    expect(toasts()).toEqual([]);
    expect(button('ログイン').disabled).toBe(false);
  });

  it('signs in, then starts sync, holding the buttons meanwhile', async () => {
    const reply = held();
    await open(reading(), 'auth_required', { 'sync.signIn': reply.handler });
    type('メールアドレス', 'owner@example.com');
    type('パスワード', 'password1');
    click('ログイン');
    await waitFor(() => expect(button('ログイン中…').disabled).toBe(true));
    expect(button('アカウントを新規作成').disabled).toBe(true);
    reply.release({
      confirmationRequired: false,
      notice: '別のアカウントに切り替えたため、クラウドの変更をはじめから読み直します。',
    });
    await waitFor(() => expect(argsOf('sync.start')).toHaveLength(1));
    expect(screen.getByText('別のアカウントに切り替えたため、クラウドの変更をはじめから読み直します。')).toBeTruthy();
    expect(toasts()).toEqual([{ type: 'success', title: 'ログインしました', description: undefined }]);
    status({ phase: 'online', email: 'owner@example.com' });
    expect(screen.queryByText('アカウントにログイン')).toBeNull();
    expect(button('ログアウト（owner@example.com）')).toBeTruthy();
  });

  it('asks for the e-mail confirmation after a sign-up and offers the way back to sign-in', async () => {
    await open(reading(), 'auth_required', { 'sync.signUp': () => ({ confirmationRequired: true }) });
    click('アカウントを新規作成');
    type('メールアドレス', ' new@example.com ');
    type('パスワード', 'password1');
    click('アカウント作成');
    await screen.findByText(
      '確認メールを送信しました。メールのリンクを開いた後、ログインしてください（new@example.com）',
    );
    expect(argsOf('sync.signUp')).toEqual([
      { email: 'new@example.com', password: 'password1', displayName: '事務所のPC' },
    ]);
    expect(argsOf('sync.start')).toEqual([]);
    expect(screen.getByText('アカウントにログイン')).toBeTruthy();
    click('ログインに戻る');
    expect(button('ログイン')).toBeTruthy();
  });

  it.each([
    [{ confirmationRequired: false }, 'アカウントを作成しました', 1],
    [{ error: 'User already registered' }, null, 0],
  ])('a sign-up answered %o', async (result, toast, starts) => {
    await open(reading(), 'auth_required', { 'sync.signUp': () => result });
    click('アカウントを新規作成');
    click('アカウント作成');
    await waitFor(() => expect(button('アカウント作成').disabled).toBe(false));
    await waitFor(() => expect(argsOf('sync.start')).toHaveLength(starts));
    expect(toasts()).toEqual(toast ? [{ type: 'success', title: toast, description: undefined }] : []);
    expect(messageShown('User already registered')).toBe(!toast);
  });

  it('signs out with the account named on the button, and the sign-in box comes back', async () => {
    await open(reading(), 'online');
    expect(button('ログアウト（アカウント）')).toBeTruthy();
    status({ email: 'owner@example.com' });
    click('ログアウト（owner@example.com）');
    await waitFor(() =>
      expect(toasts()).toEqual([
        { type: 'info', title: 'ログアウトしました', description: 'この端末のデータは保持されています' },
      ]),
    );
    status({ phase: 'auth_required', email: '' });
    expect(screen.getByText('アカウントにログイン')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /ログアウト/ })).toBeNull();
  });

  it('resyncs only while running and without holding the buttons', async () => {
    const reply = held();
    await open(reading(), 'online', { 'sync.start': reply.handler });
    click('再同期');
    await waitFor(() => expect(argsOf('sync.start')).toHaveLength(1));
    expect(button('保存').disabled).toBe(false);
    reply.release({ started: true });
    status({ phase: 'auth_required' });
    expect(screen.queryByRole('button', { name: '再同期' })).toBeNull();
  });
});

it('clears busy after a failure of the core and shows neither message nor notification', async () => {
  const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  await open(reading(), 'online', { 'sync.logout': () => Promise.reject(new Error('disk I/O error')) });
  click('ログアウト（アカウント）');
  await waitFor(() => expect(logged).toHaveBeenCalled());
  await waitFor(() => expect(button('ログアウト（アカウント）').disabled).toBe(false));
  expect(toasts()).toEqual([]);
  expect(screen.queryByText('disk I/O error')).toBeNull();
  expect(vi.mocked(call)).toHaveBeenCalledTimes(2);
  logged.mockRestore();
});
