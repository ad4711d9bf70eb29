import { ImagePlus } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { call } from '../bridge';
import { useAppStore, type AppSettings, type CurrencyCode } from '../app/appStore';
import { useDataStore } from '../app/dataStore';
import { dataPlaceTexts } from '../app/platformTexts';
import { showToast } from '../app/toastStore';
import { Button, Card, Field, Input, mergeClassNames, Select } from '../kit';
import { ImagePreview, pickLogo } from './attachments';

export const SETUP_STEPS = ['welcome', 'company', 'currency', 'fiscal', 'logo'] as const;
const LAST_STEP = SETUP_STEPS.length - 1;

export const CURRENCIES: readonly { code: CurrencyCode; label: string; symbol: string }[] = [
  { code: 'JPY', label: '日本円 (JPY)', symbol: '¥' },
  { code: 'USD', label: '米ドル (USD)', symbol: '$' },
  { code: 'EUR', label: 'ユーロ (EUR)', symbol: '€' },
];

export const MONTHS = Array.from({ length: 12 }, (_, index) => index + 1);

function StepHeading({ title, text }: { title: string; text: ReactNode }) {
  return (
    <div className="mb-5">
      <h2 className="text-lg font-semibold tracking-tight">{title}</h2>
      <p className="mt-1 text-sm text-zinc-500 dark:text-zinc-400">{text}</p>
    </div>
  );
}

/** The first-run wizard: nothing is saved until its last step is confirmed. */
export function SetupWizard() {
  const setSettings = useAppStore((state) => state.setSettings);
  const applyTheme = useAppStore((state) => state.applyTheme);
  const refresh = useDataStore((state) => state.refresh);
  const [step, setStep] = useState(0);
  const [companyName, setCompanyName] = useState('VELMORA');
  const [currency, setCurrency] = useState<CurrencyCode>('JPY');
  const [fiscalStartMonth, setFiscalStartMonth] = useState(1);
  const [logoPath, setLogoPath] = useState('');
  const [busy, setBusy] = useState(false);

  const canGoOn = !busy && (SETUP_STEPS[step] !== 'company' || companyName.trim() !== '');

  const chooseLogo = async () => {
    const stored = await pickLogo();
    if (stored !== null) setLogoPath(stored);
  };

  const finish = async () => {
    setBusy(true);
    try {
      const record: AppSettings = {
        companyName: companyName.trim(),
        currency,
        fiscalStartMonth,
        logoPath,
        themeMode: 'system',
        backupSchedule: 'none',
        backupRetention: 30,
        setupComplete: true,
      };
      // The core checks the record with the settings rules and writes every key in one transaction.
      const saved = await call<AppSettings>('repository.saveSettings', { patch: record });
      setSettings(saved);
      applyTheme(saved.themeMode);
      await refresh();
      showToast('success', 'セットアップが完了しました', 'VELMORA Finance へようこそ');
    } catch (error) {
      console.error('setup failed', error);
      showToast('error', 'セットアップに失敗しました');
    } finally {
      setBusy(false);
    }
  };

  const goOn = () => {
    if (!canGoOn) return;
    if (step < LAST_STEP) setStep(step + 1);
    else void finish();
  };

  const stepKey = SETUP_STEPS[step];
  return (
    <div className="flex h-full items-center justify-center overflow-y-auto bg-zinc-50 p-6 dark:bg-zinc-950">
      <div className="flex w-full max-w-lg flex-col gap-6">
        <div className="flex items-center gap-3">
          <div className="flex h-11 w-11 items-center justify-center rounded-xl bg-zinc-900 text-sm font-bold text-white dark:bg-white dark:text-zinc-900">
            VEL
          </div>
          <div>
            <p className="font-semibold">VELMORA Finance</p>
            <p className="text-[10px] uppercase tracking-[0.2em] text-zinc-500 dark:text-zinc-400">
              経営管理ダッシュボード
            </p>
          </div>
        </div>

        <Card className="p-6">
          <div className="mb-6 flex gap-1.5" aria-hidden="true">
            {SETUP_STEPS.map((key, index) => (
              <div
                key={key}
                data-testid="setup-progress"
                className={mergeClassNames(
                  'h-1 flex-1 rounded-full',
                  index <= step ? 'bg-zinc-900 dark:bg-zinc-100' : 'bg-zinc-200 dark:bg-zinc-800',
                )}
              />
            ))}
          </div>

          <div key={stepKey} className="min-h-[12rem] animate-fade-in">
            {stepKey === 'welcome' && (
              <StepHeading
                title="ようこそ"
                text={
                  <>
                    VELMORAの売上・経費・商品原価・利益を、ひとつのアプリで管理できます。
                    <br />
                    {dataPlaceTexts().welcome}
                  </>
                }
              />
            )}
            {stepKey === 'company' && (
              <>
                <StepHeading title="会社名・ブランド名" text="レポートやPDFに表示されます。" />
                <Field label="会社名">
                  <Input
                    autoFocus
                    placeholder="VELMORA"
                    value={companyName}
                    onChange={(e) => setCompanyName(e.target.value)}
                    onKeyDown={(e) => {
                      if (e.key === 'Enter') goOn();
                    }}
                  />
                </Field>
              </>
            )}
            {stepKey === 'currency' && (
              <>
                <StepHeading title="通貨" text="金額の表示と保存に使用します。" />
                <div className="space-y-2">
                  {CURRENCIES.map((choice) => (
                    <button
                      key={choice.code}
                      type="button"
                      aria-pressed={currency === choice.code}
                      onClick={() => setCurrency(choice.code)}
                      className={mergeClassNames(
                        'flex w-full items-center justify-between rounded-xl border px-4 py-3 text-sm transition-colors',
                        currency === choice.code
                          ? 'border-zinc-900 bg-zinc-900 text-white dark:border-zinc-100 dark:bg-zinc-100 dark:text-zinc-900'
                          : 'border-zinc-200 hover:bg-zinc-100 dark:border-zinc-800 dark:hover:bg-zinc-800',
                      )}
                    >
                      <span>{choice.label}</span>
                      <span className="font-semibold">{choice.symbol}</span>
                    </button>
                  ))}
                </div>
                <p className="mt-3 text-xs text-zinc-500 dark:text-zinc-400">
                  {currency === 'JPY'
                    ? '日本円は「整数の円」で正確に保存されます。'
                    : '現在は表示用です。変換は将来対応予定です。'}
                </p>
              </>
            )}
            {stepKey === 'fiscal' && (
              <>
                <StepHeading title="会計年度の開始月" text="年次レポートの基準月です。" />
                <Field label="開始月">
                  <Select
                    value={String(fiscalStartMonth)}
                    onChange={(e) => setFiscalStartMonth(Number(e.target.value))}
                  >
                    {MONTHS.map((month) => (
                      <option key={month} value={String(month)}>
                        {month}月
                      </option>
                    ))}
                  </Select>
                </Field>
              </>
            )}
            {stepKey === 'logo' && (
              <>
                <StepHeading
                  title="ロゴ（任意）"
                  text="PDFレポートの上部に表示されます。後から設定でも変更できます。"
                />
                <div className="flex items-center gap-4">
                  <ImagePreview path={logoPath} alt="logo" className="h-24 w-24" />
                  <Button variant="outline" size="sm" onClick={() => void chooseLogo()}>
                    <ImagePlus />
                    {logoPath ? 'ロゴを変更' : 'ロゴを選択'}
                  </Button>
                </div>
              </>
            )}
          </div>

          <div className="mt-6 flex items-center justify-between">
            <Button variant="ghost" disabled={step === 0} onClick={() => setStep(step - 1)}>
              戻る
            </Button>
            <Button disabled={!canGoOn} onClick={goOn}>
              {step === LAST_STEP ? '開始する' : '次へ'}
            </Button>
          </div>
        </Card>

        <p className="text-center text-xs text-zinc-500 dark:text-zinc-400">{dataPlaceTexts().wizardNote}</p>
      </div>
    </div>
  );
}
