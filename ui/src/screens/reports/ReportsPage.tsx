import { FileSpreadsheet, FileText, Loader2, Table2 } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { call, on } from '../../bridge';
import { useDataVersion } from '../../app/dataStore';
import { formatPct, formatYen } from '../../app/format';
import { AppLayout } from '../../app/layout/AppLayout';
import { PageHeader } from '../../app/layout/PageHeader';
import {
  Badge,
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  Field,
  Input,
  ProgressBar,
} from '../../kit';
import { mergeClassNames } from '../../kit/mergeClassNames';
import { runExport, type ExportKind } from '../../reports/exportActions';

export type ReportType = 'monthly' | 'yearly' | 'product' | 'expense' | 'sales' | 'profit';

export const REPORT_TYPES: readonly { key: ReportType; label: string; description: string }[] = [
  { key: 'monthly', label: '月次レポート', description: '指定月の損益サマリー・推移' },
  { key: 'yearly', label: '年次レポート', description: '指定年の損益サマリー・月次推移' },
  { key: 'product', label: '商品別レポート', description: '商品別の売上・利益ランキング' },
  { key: 'expense', label: '経費レポート', description: '経費のカテゴリー別内訳' },
  { key: 'sales', label: '売上レポート', description: '売上明細の全一覧' },
  { key: 'profit', label: '損益レポート', description: '全期間損益の詳細' },
];

interface PeriodPreset {
  key: string;
  label: string;
}

/** The core's figures of the chosen period. */
export interface ReportPreview {
  range: { start: string; end: string };
  periodLabel: string;
  summary: {
    totalRevenue: number;
    otherExpenses: number;
    grossProfit: number;
    netProfit: number;
    netMarginPct: number;
  };
  rankingCount: number;
  breakdownCount: number;
  saleLineCount: number;
  monthlyCount: number;
  recentMonths: { month: string; label: string; revenue: number; expenses: number; netProfit: number }[];
}

interface Progress {
  step: number;
  steps: number;
}

/** What the user still has to fill in for a custom period; null when nothing is missing. */
export function missingCustomDates(periodKey: string, start: string, end: string): string | null {
  if (periodKey !== 'custom') return null;
  if (!start && !end) return '開始日と終了日を指定してください';
  if (!start) return '開始日を指定してください';
  if (!end) return '終了日を指定してください';
  return null;
}

function choiceClass(selected: boolean): string {
  return mergeClassNames(
    'rounded-xl border px-3 py-2 text-left text-sm transition-colors',
    selected
      ? 'border-zinc-900 bg-zinc-900 text-white dark:border-zinc-100 dark:bg-zinc-100 dark:text-zinc-900'
      : 'border-zinc-200 bg-white text-zinc-700 hover:bg-zinc-50 dark:border-zinc-800 dark:bg-zinc-900 dark:text-zinc-300 dark:hover:bg-zinc-800',
  );
}

function Figure({ label, value, className }: { label: string; value: string; className?: string }) {
  return (
    <div className="rounded-xl bg-zinc-50 p-3 dark:bg-zinc-800/60">
      <div className="text-xs text-zinc-500 dark:text-zinc-400">{label}</div>
      <div className={mergeClassNames('mt-1 text-lg font-semibold tabular-nums', className)}>{value}</div>
    </div>
  );
}

export function ReportsPage() {
  const version = useDataVersion();
  const [reportType, setReportType] = useState<ReportType>('monthly');
  const [periodKey, setPeriodKey] = useState('month');
  const [customStart, setCustomStart] = useState('');
  const [customEnd, setCustomEnd] = useState('');
  const [running, setRunning] = useState<ExportKind | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [presets, setPresets] = useState<PeriodPreset[]>([]);
  const [preview, setPreview] = useState<ReportPreview | null>(null);
  const [previewError, setPreviewError] = useState<string | null>(null);

  useEffect(() => {
    call<PeriodPreset[]>('analytics.periodPresets')
      .then(setPresets)
      .catch((e) => console.error('period presets failed', e));
  }, []);

  const periodArgs = { period: periodKey, custom: { start: customStart, end: customEnd } };

  useEffect(() => {
    let current = true;
    call<ReportPreview>('reports.preview', { period: periodKey, custom: { start: customStart, end: customEnd } })
      .then((result) => {
        if (!current) return;
        setPreview(result);
        setPreviewError(null);
      })
      .catch((e) => {
        if (!current) return;
        setPreview(null);
        setPreviewError(e instanceof Error ? e.message : String(e));
      });
    return () => {
      current = false;
    };
  }, [periodKey, customStart, customEnd, version]);

  useEffect(() => {
    if (!running) return undefined;
    return on('progress', (data) => {
      const event = data as { task?: string; step: number; steps: number };
      if (event.task === 'export') setProgress({ step: event.step, steps: event.steps });
    });
  }, [running]);

  const start = async (kind: ExportKind, command: string, args: Record<string, unknown>) => {
    setRunning(kind);
    setProgress(null);
    try {
      await runExport(kind, command, args);
    } finally {
      setRunning(null);
      setProgress(null);
    }
  };

  const typeLabel = REPORT_TYPES.find((type) => type.key === reportType)?.label ?? 'レポート';
  const missing = missingCustomDates(periodKey, customStart, customEnd);
  const busy = running !== null;
  const icon = (kind: ExportKind, idle: ReactNode) =>
    running === kind ? <Loader2 className="h-4 w-4 animate-spin" aria-label="作成中" /> : idle;

  return (
    <AppLayout>
      <PageHeader
        title="レポート"
        description="PDF・Excel・CSVで帳票を出力"
        actions={
          <>
            <Button
              variant="outline"
              disabled={busy || !preview}
              onClick={() => preview && start('excel', 'export.financeWorkbook', { range: preview.range })}
            >
              {icon('excel', <FileSpreadsheet className="h-4 w-4" />)}
              Excel
            </Button>
            <Button
              variant="outline"
              disabled={busy || !preview}
              onClick={() => start('csv', 'export.reportCsv', { reportType, ...periodArgs })}
            >
              {icon('csv', <Table2 className="h-4 w-4" />)}
              CSV
            </Button>
            <Button
              disabled={busy || !preview}
              onClick={() => start('pdf', 'export.reportPdf', { reportType, ...periodArgs })}
            >
              {icon('pdf', <FileText className="h-4 w-4" />)}
              PDFを出力
            </Button>
          </>
        }
      />
      {busy && (
        <div className="mb-4" aria-live="polite">
          <ProgressBar value={progress ? (progress.step / progress.steps) * 100 : 5} />
        </div>
      )}
      <div className="grid grid-cols-1 gap-4 lg:grid-cols-3">
        <Card>
          <CardHeader>
            <CardTitle>レポート種類</CardTitle>
            <CardDescription>出力するレポートを選択</CardDescription>
          </CardHeader>
          <CardContent className="flex flex-col gap-2">
            {REPORT_TYPES.map((type) => (
              <button
                key={type.key}
                type="button"
                aria-pressed={type.key === reportType}
                className={choiceClass(type.key === reportType)}
                onClick={() => setReportType(type.key)}
              >
                <div className="font-medium">{type.label}</div>
                <div
                  className={mergeClassNames(
                    'text-xs',
                    type.key === reportType ? 'opacity-80' : 'text-zinc-500 dark:text-zinc-400',
                  )}
                >
                  {type.description}
                </div>
              </button>
            ))}
          </CardContent>
        </Card>
        <Card className="lg:col-span-2">
          <CardHeader>
            <CardTitle>期間の指定</CardTitle>
            <CardDescription>出力対象の期間を選択</CardDescription>
          </CardHeader>
          <CardContent className="flex flex-col gap-5">
            <div className="grid grid-cols-4 gap-2">
              {presets.map((preset) => (
                <button
                  key={preset.key}
                  type="button"
                  aria-pressed={preset.key === periodKey}
                  className={mergeClassNames(choiceClass(preset.key === periodKey), 'text-center')}
                  onClick={() => setPeriodKey(preset.key)}
                >
                  {preset.label}
                </button>
              ))}
            </div>
            {periodKey === 'custom' && (
              <div className="grid grid-cols-2 gap-3">
                <Field label="開始日">
                  <Input
                    type="date"
                    aria-label="開始日"
                    value={customStart}
                    onChange={(e) => setCustomStart(e.target.value)}
                  />
                </Field>
                <Field label="終了日">
                  <Input
                    type="date"
                    aria-label="終了日"
                    value={customEnd}
                    onChange={(e) => setCustomEnd(e.target.value)}
                  />
                </Field>
              </div>
            )}
            {missing && (
              <p role="status" className="text-sm text-orange-600 dark:text-orange-400">
                {missing}
              </p>
            )}
            {previewError && (
              <p role="alert" className="text-sm text-red-600 dark:text-red-400">
                {previewError}
              </p>
            )}
            {preview && (
              <section
                aria-label="プレビュー"
                className="flex flex-col gap-4 border-t border-zinc-100 pt-4 dark:border-zinc-800"
              >
                <h4 className="text-sm font-semibold">
                  {typeLabel} ・ {preview.periodLabel}
                </h4>
                <div className="grid grid-cols-2 gap-3 md:grid-cols-5">
                  <Figure label="総売上" value={formatYen(preview.summary.totalRevenue)} />
                  <Figure label="総経費" value={formatYen(preview.summary.otherExpenses)} />
                  <Figure label="粗利益" value={formatYen(preview.summary.grossProfit)} />
                  <Figure label="純利益" value={formatYen(preview.summary.netProfit)} />
                  <Figure label="利益率" value={formatPct(preview.summary.netMarginPct)} />
                </div>
                <div className="flex flex-wrap gap-2">
                  <Badge variant="neutral">商品 {preview.rankingCount}件</Badge>
                  <Badge variant="neutral">経費カテゴリー {preview.breakdownCount}件</Badge>
                  <Badge variant="neutral">売上明細 {preview.saleLineCount}件</Badge>
                  <Badge variant="neutral">月次 {preview.monthlyCount}ヶ月</Badge>
                </div>
                {preview.recentMonths.length > 0 && (
                  <ul className="flex flex-col divide-y divide-zinc-100 text-sm dark:divide-zinc-800">
                    {preview.recentMonths.map((month) => (
                      <li key={month.month} className="flex items-center justify-between py-1.5">
                        <span className="text-zinc-600 dark:text-zinc-300">{month.label}</span>
                        <span className="tabular-nums">
                          売上 {formatYen(month.revenue)} ・ 経費 {formatYen(month.expenses)} ・{' '}
                          <span
                            className={
                              month.netProfit >= 0
                                ? 'text-emerald-600 dark:text-emerald-400'
                                : 'text-red-600 dark:text-red-400'
                            }
                          >
                            {formatYen(month.netProfit)}
                          </span>
                        </span>
                      </li>
                    ))}
                  </ul>
                )}
              </section>
            )}
          </CardContent>
        </Card>
      </div>
    </AppLayout>
  );
}
