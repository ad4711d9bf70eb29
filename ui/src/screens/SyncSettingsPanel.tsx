import { Cloud, LogOut, RefreshCw, ShieldCheck } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { showToast } from '../app/toastStore';
import { Button, Field, Input, mergeClassNames } from '../kit';
import {
  logoutSync,
  readSyncConfig,
  saveSyncConfig,
  signInWithEmail,
  signUpWithEmail,
  startSync,
  type SyncConfigReading,
} from '../sync/syncCommands';
import { SYNC_PHASE_LABELS, useSyncStatusStore, type SyncPhase } from '../sync/syncStatusStore';

const DEVICE_NAME_MAX = 60;
const CONFIRMATION_SENT = (email: string) =>
  `確認メールを送信しました。メールのリンクを開いた後、ログインしてください（${email}）`;

const isRunning = (phase: SyncPhase) => phase === 'online' || phase === 'connecting';

/** The status row's text: one wording while the engine runs, else the phase's label. */
export function syncStatusText(phase: SyncPhase): string {
  return isRunning(phase)
    ? 'オンライン（リアルタイム同期）'
    : (SYNC_PHASE_LABELS[phase] ?? SYNC_PHASE_LABELS.unconfigured);
}

/** A sync time as local date and time in the Japanese default form, e.g. "2026/1/5 9:03:07". */
export function formatSyncTime(iso: string): string {
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return iso;
  const two = (value: number) => String(value).padStart(2, '0');
  return (
    `${at.getFullYear()}/${at.getMonth() + 1}/${at.getDate()} ` +
    `${at.getHours()}:${two(at.getMinutes())}:${two(at.getSeconds())}`
  );
}

/** The device name field's first value: the stored name, else the identity's, else the platform's. */
export function initialDeviceName(reading: SyncConfigReading): string {
  return reading.storedDeviceName || reading.identityName || reading.defaultDeviceOsLabel;
}

/** What the panel knows of the connection: the values in force, not what is being typed. */
interface Connection {
  address: string;
  key: string;
  /** The address shown is the built-in default. */
  builtIn: boolean;
}

function Box({ tone, children }: { tone: 'info' | 'error' | 'message'; children: ReactNode }) {
  return (
    <div
      role={tone === 'error' ? 'alert' : undefined}
      className={mergeClassNames(
        'rounded-xl border px-3 py-2 text-xs',
        tone === 'info' &&
          'border-zinc-200 bg-zinc-50 text-zinc-600 dark:border-zinc-800 dark:bg-zinc-950 dark:text-zinc-300',
        tone === 'error' &&
          'border-red-200 bg-red-50 text-red-700 dark:border-red-900 dark:bg-red-950 dark:text-red-400',
        tone === 'message' &&
          'border-zinc-200 bg-zinc-100 text-zinc-700 dark:border-zinc-700 dark:bg-zinc-800 dark:text-zinc-200',
      )}
    >
      {children}
    </div>
  );
}

/** The cloud sync card's body: status, device name, account and connection. */
export function SyncSettingsPanel() {
  const phase = useSyncStatusStore((state) => state.phase);
  const email = useSyncStatusStore((state) => state.email);
  const pendingCount = useSyncStatusStore((state) => state.pendingCount);
  const lastSyncAt = useSyncStatusStore((state) => state.lastSyncAt);
  const lastError = useSyncStatusStore((state) => state.lastError);

  const [connection, setConnection] = useState<Connection | null>(null);
  const [addressDraft, setAddressDraft] = useState('');
  const [keyDraft, setKeyDraft] = useState('');
  const [editingConnection, setEditingConnection] = useState(false);
  const [deviceName, setDeviceName] = useState('');
  const [signInEmail, setSignInEmail] = useState('');
  const [password, setPassword] = useState('');
  const [mode, setMode] = useState<'login' | 'register'>('login');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState('');

  useEffect(() => {
    let open = true;
    readSyncConfig()
      .then((reading) => {
        if (!open) return;
        setConnection({
          address: reading.supabaseUrl,
          key: reading.supabaseAnonKey,
          builtIn: reading.fromEnv && reading.supabaseUrl !== '',
        });
        setAddressDraft(reading.supabaseUrl);
        setKeyDraft(reading.supabaseAnonKey);
        setDeviceName(initialDeviceName(reading));
      })
      // The panel stays at its loading line; the cause goes to the developer console.
      .catch((error) => console.error('sync settings could not be read', error));
    return () => {
      open = false;
    };
  }, []);

  if (!connection) return <p className="text-sm text-zinc-500 dark:text-zinc-400">読み込み中…</p>;

  const running = isRunning(phase);
  const connectionKnown = connection.address !== '' && connection.key !== '';
  const trimmedEmail = signInEmail.trim();

  /** Runs one action with the buttons held; a failure of the core reaches the console only. */
  const act = async (action: () => Promise<void>) => {
    setBusy(true);
    try {
      await action();
    } catch (error) {
      console.error('sync action failed', error);
    } finally {
      setBusy(false);
    }
  };

  const connect = (address: string, key: string) =>
    act(async () => {
      setMessage('');
      const result = await saveSyncConfig({ supabaseUrl: address, supabaseAnonKey: key, deviceName, enabled: true });
      if (result.error) setMessage(result.error);
      if (result.ok) {
        // Stored now: the address is no longer the built-in default.
        setConnection({ address, key, builtIn: false });
        setEditingConnection(false);
      }
    });

  const turnOff = () =>
    act(async () => {
      await saveSyncConfig({
        supabaseUrl: connection.address,
        supabaseAnonKey: connection.key,
        deviceName,
        enabled: false,
      });
      showToast('info', '同期をオフにしました', 'ローカルのデータはそのまま残ります');
    });

  // Saving the name leaves sync on or off as it is: an offline engine must not be turned off by it.
  const saveDeviceName = () =>
    act(async () => {
      await saveSyncConfig({ supabaseUrl: connection.address, supabaseAnonKey: connection.key, deviceName });
      showToast('success', '端末名を保存しました');
    });

  const signIn = () =>
    act(async () => {
      setMessage('');
      const result = await signInWithEmail(trimmedEmail, password);
      if (result.error) {
        setMessage(result.error);
        return;
      }
      if (result.notice) setMessage(result.notice);
      showToast('success', 'ログインしました');
      await startSync();
    });

  const signUp = () =>
    act(async () => {
      setMessage('');
      const result = await signUpWithEmail(trimmedEmail, password, deviceName);
      if (result.error) {
        setMessage(result.error);
        return;
      }
      if (result.confirmationRequired) {
        setMessage(CONFIRMATION_SENT(trimmedEmail));
        return;
      }
      if (result.notice) setMessage(result.notice);
      showToast('success', 'アカウントを作成しました');
      await startSync();
    });

  const logout = () =>
    act(async () => {
      await logoutSync();
      showToast('info', 'ログアウトしました', 'この端末のデータは保持されています');
    });

  const resync = () => {
    startSync().catch((error) => console.error('sync start failed', error));
  };

  const connectionBox = (
    <div className="flex flex-col gap-3 rounded-xl border border-zinc-200 p-4 dark:border-zinc-800">
      <span className="text-sm font-medium text-zinc-900 dark:text-zinc-100">接続設定</span>
      <div className="grid gap-3 md:grid-cols-2">
        <Field label="Supabase プロジェクトURL">
          <Input
            value={addressDraft}
            placeholder="https://xxxxxxxx.supabase.co"
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => setAddressDraft(e.target.value)}
          />
        </Field>
        <Field label="anon / public キー">
          <Input
            type="password"
            value={keyDraft}
            placeholder="eyJhbGciOiJIUzI1NiIs..."
            autoComplete="off"
            onChange={(e) => setKeyDraft(e.target.value)}
          />
        </Field>
      </div>
      <div>
        <Button disabled={busy} onClick={() => void connect(addressDraft, keyDraft)}>
          <Cloud aria-hidden="true" />
          {busy ? '接続中…' : '同期を有効化して接続'}
        </Button>
      </div>
      <p className="text-xs text-zinc-500 dark:text-zinc-400">
        同期を使うには Supabase（無料枠）のプロジェクトが必要です。セットアップ手順は README / SETUP_GUIDE
        を参照してください。
      </p>
    </div>
  );

  return (
    <div className="flex flex-col gap-4 text-sm">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <div className="flex items-center gap-2 text-zinc-700 dark:text-zinc-200">
          <Cloud
            className={mergeClassNames('h-4 w-4', running && 'text-emerald-600 dark:text-emerald-400')}
            aria-hidden="true"
          />
          <span data-testid="sync-status-text" className="font-medium">
            {syncStatusText(phase)}
          </span>
          {pendingCount > 0 && (
            <span className="rounded-full bg-amber-100 px-2 py-0.5 text-[11px] font-medium text-amber-700 dark:bg-amber-900 dark:text-amber-300">
              {`${pendingCount}件を同期待ち`}
            </span>
          )}
        </div>
        {lastSyncAt && (
          <span className="text-xs text-zinc-500 dark:text-zinc-400">{`最終同期 ${formatSyncTime(lastSyncAt)}`}</span>
        )}
      </div>

      {lastError && phase === 'offline' && <Box tone="error">{`通信エラー: ${lastError}`}</Box>}
      {message && <Box tone="message">{message}</Box>}

      <div className="grid items-end gap-3 md:grid-cols-2">
        <Field label="端末名（同期先の表示名）">
          <Input value={deviceName} maxLength={DEVICE_NAME_MAX} onChange={(e) => setDeviceName(e.target.value)} />
        </Field>
        <div className="flex gap-2">
          <Button variant="outline" disabled={busy} onClick={() => void saveDeviceName()}>
            保存
          </Button>
          {running && (
            <Button variant="outline" disabled={busy} onClick={resync}>
              <RefreshCw aria-hidden="true" />
              再同期
            </Button>
          )}
        </div>
      </div>

      {connectionKnown && (
        <>
          <Box tone="info">
            <div className="flex flex-wrap items-center justify-between gap-2">
              <span className="min-w-0 break-all">
                {'接続先: '}
                <span className="font-mono">{connection.address}</span>
                {connection.builtIn && <span>（ビルド時の初期値。変更はこの画面から上書きできます）</span>}
              </span>
              <Button
                variant="ghost"
                size="sm"
                aria-expanded={editingConnection}
                disabled={busy}
                onClick={() => setEditingConnection((open) => !open)}
              >
                接続設定を変更
              </Button>
            </div>
          </Box>
          {editingConnection && connectionBox}

          {phase === 'auth_required' && (
            <div className="flex flex-col gap-3 rounded-xl border border-zinc-200 p-4 dark:border-zinc-800">
              <span className="flex items-center gap-2 text-sm font-medium text-zinc-900 dark:text-zinc-100">
                <ShieldCheck className="h-4 w-4" aria-hidden="true" />
                アカウントにログイン
              </span>
              <div className="grid gap-3 md:grid-cols-2">
                <Field label="メールアドレス">
                  <Input
                    type="email"
                    value={signInEmail}
                    placeholder="you@example.com"
                    autoComplete="username"
                    onChange={(e) => setSignInEmail(e.target.value)}
                  />
                </Field>
                <Field label="パスワード">
                  <Input
                    type="password"
                    value={password}
                    placeholder="8文字以上"
                    autoComplete={mode === 'login' ? 'current-password' : 'new-password'}
                    onChange={(e) => setPassword(e.target.value)}
                  />
                </Field>
              </div>
              <div className="flex flex-wrap gap-2">
                {mode === 'login' ? (
                  <>
                    <Button disabled={busy} onClick={() => void signIn()}>
                      {busy ? 'ログイン中…' : 'ログイン'}
                    </Button>
                    <Button variant="outline" disabled={busy} onClick={() => setMode('register')}>
                      アカウントを新規作成
                    </Button>
                  </>
                ) : (
                  <>
                    <Button disabled={busy} onClick={() => void signUp()}>
                      {busy ? '作成中…' : 'アカウント作成'}
                    </Button>
                    <Button variant="outline" disabled={busy} onClick={() => setMode('login')}>
                      ログインに戻る
                    </Button>
                  </>
                )}
              </div>
              <p className="text-xs text-zinc-500 dark:text-zinc-400">
                {'初回は「アカウントを新規作成」から登録してください（メール確認の手順が入る場合があります）。 ' +
                  'ログイン状態はこの端末に保存され、次回起動時も維持されます。'}
              </p>
            </div>
          )}

          {running && (
            <div className="flex flex-wrap gap-2">
              <Button variant="outline" disabled={busy} onClick={() => void logout()}>
                <LogOut aria-hidden="true" />
                {`ログアウト（${email || 'アカウント'}）`}
              </Button>
              <Button variant="ghost" disabled={busy} onClick={() => void turnOff()}>
                同期をオフにする
              </Button>
            </div>
          )}
        </>
      )}

      {!connectionKnown && connectionBox}

      {(phase === 'unconfigured' || phase === 'disabled') && (
        <div className="flex gap-2">
          {phase === 'disabled' && connectionKnown && (
            <Button disabled={busy} onClick={() => void connect(connection.address, connection.key)}>
              <Cloud aria-hidden="true" />
              同期を再開する
            </Button>
          )}
        </div>
      )}
    </div>
  );
}
