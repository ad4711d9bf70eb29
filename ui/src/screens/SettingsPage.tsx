import { useState } from 'react';
import { call } from '../bridge';
import { AppLayout } from '../app/layout/AppLayout';
import { PageHeader } from '../app/layout/PageHeader';
import { useAppStore, type AppSettings, type BackupSchedule, type ThemeMode } from '../app/appStore';
import { useDataStore } from '../app/dataStore';
import { dataPlaceTexts } from '../app/platformTexts';
import { showToast } from '../app/toastStore';
import { Button, Card, CardContent, CardDescription, CardHeader, CardTitle, Field, Input, Select } from '../kit';
import { ImagePreview, pickLogo } from '../dialogs/attachments';
import { CURRENCIES, MONTHS } from '../dialogs/SetupWizard';
import { SyncSettingsPanel } from './SyncSettingsPanel';

interface Choice<T extends string> {
  value: T;
  label: string;
}

const THEMES: readonly Choice<ThemeMode>[] = [
  { value: 'system', label: 'システムに合わせる' },
  { value: 'light', label: 'ライト' },
  { value: 'dark', label: 'ダーク' },
];

const SCHEDULES: readonly Choice<BackupSchedule>[] = [
  { value: 'none', label: 'なし（手動のみ）' },
  { value: 'daily', label: '毎日（アプリ起動時に確認）' },
  { value: 'weekly', label: '毎週（アプリ起動時に確認）' },
];

const DEFAULT_RETENTION = 30;

/** The backups-kept box as saved: its number, or 30 for an empty box, 0 or no number. */
export function retentionFromText(text: string): number {
  const value = Number(text);
  return Number.isNaN(value) || value === 0 ? DEFAULT_RETENTION : value;
}

/** A labelled list of fixed choices. */
function ChoiceField<T extends string>(props: {
  label: string;
  value: T;
  choices: readonly Choice<T>[];
  onChange: (value: T) => void;
}) {
  return (
    <Field label={props.label}>
      <Select value={props.value} onChange={(e) => props.onChange(e.target.value as T)}>
        {props.choices.map((choice) => (
          <option key={choice.value} value={choice.value}>
            {choice.label}
          </option>
        ))}
      </Select>
    </Field>
  );
}

/** The screen's copy of the settings it edits; the backups-kept box as typed. */
type SettingsForm = Omit<AppSettings, 'backupRetention' | 'setupComplete'> & { retentionText: string };

function formOf(stored: AppSettings | null): SettingsForm {
  return {
    companyName: stored?.companyName ?? 'VELMORA',
    currency: stored?.currency ?? 'JPY',
    fiscalStartMonth: stored?.fiscalStartMonth ?? 1,
    logoPath: stored?.logoPath ?? '',
    themeMode: stored?.themeMode ?? 'system',
    backupSchedule: stored?.backupSchedule ?? 'none',
    retentionText: String(stored?.backupRetention ?? DEFAULT_RETENTION),
  };
}

export function SettingsPage() {
  const stored = useAppStore((state) => state.settings);
  const settingsLoads = useAppStore((state) => state.settingsLoads);
  const setSettings = useAppStore((state) => state.setSettings);
  const applyTheme = useAppStore((state) => state.applyTheme);
  const backupCount = useDataStore((state) => state.backups.length);

  // The screen's copy, filled when it opens and again whenever the settings are read from the
  // data anew (a restore); nothing is written until it is saved.
  const [form, setForm] = useState(() => formOf(stored));
  const [formLoads, setFormLoads] = useState(settingsLoads);
  if (formLoads !== settingsLoads) {
    setFormLoads(settingsLoads);
    setForm(formOf(stored));
  }
  const edit =
    <K extends keyof SettingsForm>(field: K) =>
    (value: SettingsForm[K]) =>
      setForm((current) => ({ ...current, [field]: value }));
  const { companyName, currency, fiscalStartMonth, logoPath, themeMode, backupSchedule, retentionText } = form;
  const [saving, setSaving] = useState(false);

  const save = async () => {
    setSaving(true);
    try {
      const record: AppSettings = {
        companyName: companyName.trim(),
        currency,
        fiscalStartMonth: Number(fiscalStartMonth),
        logoPath,
        themeMode,
        backupSchedule,
        backupRetention: retentionFromText(retentionText),
        setupComplete: true,
      };
      // The core checks the whole record with the settings rules before it writes anything.
      const saved = await call<AppSettings>('repository.saveSettings', { patch: record });
      setSettings(saved);
      applyTheme(saved.themeMode);
      showToast('success', '設定を保存しました');
    } catch (error) {
      console.error('settings save failed', error);
      showToast('error', '設定の保存に失敗しました', error instanceof Error ? error.message : String(error));
    } finally {
      setSaving(false);
    }
  };

  const chooseLogo = async () => {
    const path = await pickLogo();
    if (path === null) return;
    edit('logoPath')(path);
    showToast('info', 'ロゴを選択しました', '保存するとレポートに反映されます');
  };

  return (
    <AppLayout>
      <PageHeader
        title="設定"
        description="ブランド情報・表示・バックアップ"
        actions={
          <Button disabled={saving} onClick={() => void save()}>
            {saving ? '保存中…' : '設定を保存'}
          </Button>
        }
      />
      <div className="flex flex-col gap-4">
        <Card>
          <CardHeader>
            <CardTitle>クラウド同期</CardTitle>
            <CardDescription>
              端末間で経費・売上・商品・ねん出データを自動同期します（Supabase 無料枠・リアルタイム）
            </CardDescription>
          </CardHeader>
          <CardContent>
            <SyncSettingsPanel />
          </CardContent>
        </Card>
        <div className="grid gap-4 md:grid-cols-2">
          <Card>
            <CardHeader>
              <CardTitle>ブランド情報</CardTitle>
              <CardDescription>PDFレポートの上部に表示されます</CardDescription>
            </CardHeader>
            <CardContent className="flex flex-col gap-4">
              <Field label="会社名・ブランド名">
                <Input
                  value={companyName}
                  placeholder="VELMORA"
                  onChange={(e) => edit('companyName')(e.target.value)}
                />
              </Field>
              <div className="grid grid-cols-2 gap-4">
                <ChoiceField
                  label="通貨"
                  value={currency}
                  choices={CURRENCIES.map((choice) => ({ value: choice.code, label: choice.label }))}
                  onChange={edit('currency')}
                />
                <Field label="会計年度の開始月">
                  <Select value={fiscalStartMonth} onChange={(e) => edit('fiscalStartMonth')(Number(e.target.value))}>
                    {MONTHS.map((month) => (
                      <option key={month} value={month}>
                        {month}月
                      </option>
                    ))}
                  </Select>
                </Field>
              </div>
              <div className="flex flex-col gap-1.5">
                <span className="text-xs font-medium tracking-wide text-zinc-500 dark:text-zinc-400">
                  ロゴ（PDFレポート用）
                </span>
                <div className="flex items-center gap-3">
                  <ImagePreview path={logoPath} alt="logo" className="h-14 w-14" />
                  <Button variant="outline" size="sm" onClick={() => void chooseLogo()}>
                    {logoPath ? 'ロゴを変更' : 'ロゴを選択'}
                  </Button>
                </div>
              </div>
            </CardContent>
          </Card>
          <Card>
            <CardHeader>
              <CardTitle>表示</CardTitle>
              <CardDescription>システムの設定に合わせて自動切替も可能</CardDescription>
            </CardHeader>
            <CardContent className="flex flex-col gap-4">
              <ChoiceField label="外観" value={themeMode} choices={THEMES} onChange={edit('themeMode')} />
              <p className="text-xs text-zinc-500 dark:text-zinc-400">
                VELMORAらしいダークモードは、黒・白・グレーのコントラストで設計されています。
              </p>
            </CardContent>
          </Card>
        </div>
        <Card>
          <CardHeader>
            <CardTitle>バックアップ</CardTitle>
            <CardDescription>{dataPlaceTexts().backupNote}</CardDescription>
          </CardHeader>
          <CardContent className="flex flex-col gap-3">
            <div className="grid gap-4 md:grid-cols-2">
              <ChoiceField
                label="自動バックアップ"
                value={backupSchedule}
                choices={SCHEDULES}
                onChange={edit('backupSchedule')}
              />
              <Field label="バックアップ保存数">
                <Input
                  type="number"
                  min={1}
                  max={365}
                  value={retentionText}
                  onChange={(e) => edit('retentionText')(e.target.value)}
                />
              </Field>
            </div>
            <p className="text-xs text-zinc-500 dark:text-zinc-400">
              {'現在のバックアップ: ' + backupCount + '件。保存数を超えた古いバックアップは自動で削除されます。'}
            </p>
          </CardContent>
        </Card>
        <Card>
          <CardHeader>
            <CardTitle>このアプリについて</CardTitle>
          </CardHeader>
          <CardContent className="flex flex-col gap-2 text-sm text-zinc-600 dark:text-zinc-300">
            <p>
              <span className="font-medium text-zinc-900 dark:text-zinc-100">VELMORA Finance</span>
              {' v0.1.0 ・ 経営管理ダッシュボード'}
            </p>
            <p>
              このアプリは経営管理・内部分析を目的としています。税務申告ソフトではありません。税額の自動計算は行いません。
            </p>
            <p>金額は「整数の円」で正確に保存されます（将来の他通貨対応のための構造を備えています）。</p>
          </CardContent>
        </Card>
      </div>
    </AppLayout>
  );
}
