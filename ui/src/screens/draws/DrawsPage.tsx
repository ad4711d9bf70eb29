import { HandCoins, Plus, Save } from 'lucide-react';
import { useState } from 'react';
import { askYesNo } from '../../app/askYesNo';
import { useAppStore } from '../../app/appStore';
import { useDataStore } from '../../app/dataStore';
import { formatDate, formatMonthJa, formatYen } from '../../app/format';
import { AppLayout } from '../../app/layout/AppLayout';
import { PageHeader } from '../../app/layout/PageHeader';
import type { Draw } from '../../app/records';
import { showToast } from '../../app/toastStore';
import { useCoreQuery } from '../../app/useCoreQuery';
import { useListWindow } from '../../app/useListWindow';
import { DRAW_KIND_LABELS } from '../../app/vocabulary';
import { call } from '../../bridge';
import {
  Badge,
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  EmptyState,
  Input,
  mergeClassNames,
  Table,
  TableBody,
  TableCell,
  TableHead,
  RowActions,
  TableHeader,
  TableRow,
  VirtualTable,
} from '../../kit';
import { DrawBalanceChart } from './DrawBalanceChart';
import { DrawDialog } from './DrawDialog';
import type { DrawBalanceRow, DrawPlanReport } from './drawPlan';

/** An amount of a table: without the yen sign, a negative one as "▲" and its size. */
function markedAmount(value: number): string {
  return value < 0 ? `▲${formatYen(-value, false)}` : formatYen(value, false);
}

function BalanceTile({ balance }: { balance: number }) {
  const negative = balance < 0;
  return (
    <Card
      data-testid="draw-balance-tile"
      className={mergeClassNames(
        'p-5',
        negative
          ? 'border-red-200 bg-red-50 dark:border-red-900 dark:bg-red-950/40'
          : 'border-emerald-200 bg-emerald-50 dark:border-emerald-900 dark:bg-emerald-950/40',
      )}
    >
      <div className="text-[11px] font-semibold uppercase tracking-widest text-zinc-600 dark:text-zinc-400">
        ねん出の余裕（利益−ねん出）
      </div>
      <div
        className={mergeClassNames(
          'mt-2 text-[26px] font-semibold tabular-nums',
          negative ? 'text-red-600 dark:text-red-400' : 'text-emerald-600 dark:text-emerald-400',
        )}
      >
        {formatYen(balance)}
      </div>
      <div
        className={mergeClassNames(
          'mt-1 text-[11px]',
          negative ? 'text-red-700 dark:text-red-400' : 'text-zinc-500 dark:text-zinc-400',
        )}
      >
        {negative
          ? '利益を超えて引き出しています。返済を検討してください'
          : `残り ${formatYen(balance)} までねん出可能です`}
      </div>
    </Card>
  );
}

function FigureTile({ label, value, sub }: { label: string; value: string; sub?: string }) {
  return (
    <Card className="p-5">
      <div className="text-[11px] font-semibold uppercase tracking-widest text-zinc-500 dark:text-zinc-400">
        {label}
      </div>
      <div className="mt-2 text-[26px] font-semibold tabular-nums">{value}</div>
      {sub && <div className="mt-1 text-[11px] text-zinc-500 dark:text-zinc-400">{sub}</div>}
    </Card>
  );
}

function PlanCard({ report }: { report: DrawPlanReport | null }) {
  const refresh = useDataStore((state) => state.refresh);
  const plan = report?.monthlyPlan ?? 0;
  const [text, setText] = useState('');
  const lastCumPlan = report && report.rows.length > 0 ? report.rows[report.rows.length - 1].cumPlan : 0;

  const save = async () => {
    // An empty field reads as 0: no plan.
    const typed = text.trim();
    const number = typed === '' ? 0 : Number(typed);
    if (!Number.isFinite(number) || number < 0) {
      showToast('error', '計画額は0以上で入力してください');
      return;
    }
    try {
      await call('repository.setSharedSetting', { key: 'draw_plan_monthly', value: String(Math.trunc(number)) });
      await refresh();
      showToast('success', 'ねん出計画を保存しました', '全端末に同期されます');
    } catch (error) {
      console.error('draw plan save failed', error);
      showToast('error', '月次計画の保存に失敗しました');
    }
  };

  const gap = report?.summary.planGap ?? 0;
  const totalDraw = report?.summary.totalDraw ?? 0;
  return (
    <Card>
      <CardHeader>
        <CardTitle>毎月のねん出計画</CardTitle>
        <CardDescription>計画額は全端末と同期されます（0 = 計画なし）</CardDescription>
      </CardHeader>
      <CardContent className="space-y-3">
        <label className="block text-sm font-medium" htmlFor="draw-plan-monthly">
          計画額（円/月）
        </label>
        <div className="flex gap-2">
          <Input
            id="draw-plan-monthly"
            type="number"
            inputMode="numeric"
            min={0}
            step={10000}
            placeholder={plan > 0 ? String(plan) : '例: 300000'}
            value={text}
            onFocus={() => setText(plan > 0 ? String(plan) : '')}
            onChange={(event) => setText(event.target.value)}
          />
          <Button variant="outline" onClick={() => void save()}>
            <Save className="h-4 w-4" aria-hidden="true" /> 保存
          </Button>
        </div>
        {plan > 0 && (
          <p className="text-sm text-zinc-600 dark:text-zinc-400" data-testid="draw-plan-line">
            {gap >= 0
              ? `今月までの計画累計 ${formatYen(lastCumPlan)} に対して実績 ${formatYen(totalDraw)}（あと ${formatYen(gap)} 捻出可能）`
              : `今月までの計画累計 ${formatYen(lastCumPlan)} に対して実績 ${formatYen(totalDraw)}（${formatYen(-gap)} 超過）`}
          </p>
        )}
      </CardContent>
    </Card>
  );
}

function MonthlyTable({ rows, hasPlan }: { rows: DrawBalanceRow[]; hasPlan: boolean }) {
  return (
    <Table data-testid="draw-monthly-table">
      <TableHeader>
        <TableRow>
          <TableHead>月</TableHead>
          <TableHead className="text-right">利益</TableHead>
          <TableHead className="text-right">ねん出</TableHead>
          <TableHead className="text-right">余裕</TableHead>
          <TableHead className="text-right">計画差</TableHead>
        </TableRow>
      </TableHeader>
      <TableBody>
        {rows.map((row) => (
          <TableRow key={row.month}>
            <TableCell className="whitespace-nowrap">{formatMonthJa(row.month)}</TableCell>
            <TableCell numeric>{formatYen(row.profit, false)}</TableCell>
            <TableCell numeric>{row.drawNet === 0 ? '-' : markedAmount(row.drawNet)}</TableCell>
            <TableCell numeric className={row.balance < 0 ? 'text-red-600 dark:text-red-400' : undefined}>
              {formatYen(row.balance, false)}
            </TableCell>
            <TableCell numeric>
              {hasPlan ? (
                markedAmount(row.planGap)
              ) : (
                <span className="text-xs text-zinc-500 dark:text-zinc-400">-</span>
              )}
            </TableCell>
          </TableRow>
        ))}
      </TableBody>
    </Table>
  );
}

function RecordsCard({ onNew, onEdit }: { onNew: () => void; onEdit: (draw: Draw) => void }) {
  const refreshDraws = useDataStore((state) => state.refreshDraws);
  const list = useListWindow('draws', {});
  const count = list.total ?? 0;

  const remove = async (draw: Draw) => {
    if (!(await askYesNo(`${formatDate(draw.drawDate)} の記録を削除しますか？`))) return;
    try {
      await call('repository.deleteDraw', { id: draw.id });
    } catch (error) {
      console.error('draw delete failed', error);
      showToast('error', '削除に失敗しました');
      return;
    }
    await refreshDraws();
    showToast('success', '記録を削除しました');
  };

  return (
    <Card>
      <CardHeader>
        <CardTitle>記録一覧</CardTitle>
        <CardDescription>{count}件</CardDescription>
      </CardHeader>
      <CardContent>
        {list.total === 0 ? (
          <EmptyState
            icon={HandCoins}
            title="ねん出の記録がありません"
            description="売上から得た利益を自分の報酬としてねん出した際に記録します"
            action={
              <Button onClick={onNew}>
                <Plus className="h-4 w-4" aria-hidden="true" /> ねん出を記録
              </Button>
            }
          />
        ) : (
          <VirtualTable
            className="max-h-96"
            count={count}
            estimateSize={44}
            columns={6}
            onRangeChange={list.showRange}
            header={
              <TableRow>
                <TableHead>日付</TableHead>
                <TableHead>種別</TableHead>
                <TableHead>方法</TableHead>
                <TableHead className="text-right">金額</TableHead>
                <TableHead>メモ</TableHead>
                <TableHead className="text-right">操作</TableHead>
              </TableRow>
            }
            renderRow={(index, rowProps) => {
              const draw = list.rowAt(index);
              if (!draw) return null;
              const repay = draw.kind === 'repay';
              return (
                <TableRow {...rowProps} key={draw.id} data-testid="draw-row">
                  <TableCell className="whitespace-nowrap">{formatDate(draw.drawDate)}</TableCell>
                  <TableCell>
                    <Badge variant={repay ? 'neutral' : 'default'}>{DRAW_KIND_LABELS[draw.kind] ?? draw.kind}</Badge>
                  </TableCell>
                  <TableCell className="text-zinc-500 dark:text-zinc-400">{draw.method || '-'}</TableCell>
                  <TableCell numeric className={repay ? 'text-zinc-500 dark:text-zinc-400' : undefined}>
                    {repay ? `▲${formatYen(draw.amount, false)}` : formatYen(draw.amount)}
                  </TableCell>
                  <TableCell className="max-w-[10rem] truncate text-xs text-zinc-500 dark:text-zinc-400">
                    {draw.note || '-'}
                  </TableCell>
                  <TableCell>
                    <RowActions
                      className="justify-end"
                      onEdit={() => onEdit(draw)}
                      onDelete={() => void remove(draw)}
                    />
                  </TableCell>
                </TableRow>
              );
            }}
          />
        )}
      </CardContent>
    </Card>
  );
}

/** The owner's draws and repayments against the monthly plan over the fiscal year to date. */
export function DrawsPage() {
  const fiscalStartMonth = useAppStore((state) => state.settings?.fiscalStartMonth ?? 1);
  const { data: report } = useCoreQuery<DrawPlanReport>('analytics.drawPlan', { fiscalStartMonth });
  const [dialogOpen, setDialogOpen] = useState(false);
  const [editing, setEditing] = useState<Draw | null>(null);

  const openDialog = (draw: Draw | null) => {
    setEditing(draw);
    setDialogOpen(true);
  };
  const rows = report?.rows ?? [];
  const summary = report?.summary;
  const drawn = report?.drawn ?? 0;
  const repaid = report?.repaid ?? 0;

  return (
    <AppLayout>
      <PageHeader
        title="ねん出管理"
        description="事業主報酬（利益ねん出）の記録と予実管理"
        actions={
          <Button onClick={() => openDialog(null)}>
            <Plus className="h-4 w-4" aria-hidden="true" /> ねん出を記録
          </Button>
        }
      />
      <div className="grid grid-cols-3 gap-4">
        <FigureTile label="年度累計利益" value={formatYen(summary?.totalProfit ?? 0)} />
        <FigureTile
          label="累計ねん出（ネット）"
          value={formatYen(summary?.totalDraw ?? 0)}
          sub={`ねん出 ${formatYen(drawn)} / 返済 ${formatYen(repaid)}`}
        />
        <BalanceTile balance={summary?.balance ?? 0} />
      </div>
      <div className="mt-4 grid grid-cols-2 gap-4">
        <PlanCard report={report} />
        <Card>
          <CardHeader>
            <CardTitle>ねん出累計と利益の推移</CardTitle>
            <CardDescription>{`会計年度（${fiscalStartMonth}月始まり）の累計を表示`}</CardDescription>
          </CardHeader>
          <CardContent>
            {rows.length === 0 ? (
              <p className="py-10 text-center text-sm text-zinc-500 dark:text-zinc-400">
                データがありません。売上・経費やねん出を登録するとグラフが表示されます
              </p>
            ) : (
              <DrawBalanceChart rows={rows} />
            )}
          </CardContent>
        </Card>
      </div>
      {/* Side by side only where both tables have their columns' room; narrower, the records stack
          under the summary so that their action buttons stay in view. */}
      <div className="mt-4 grid gap-4 2xl:grid-cols-2">
        <Card>
          <CardHeader>
            <CardTitle>月次サマリー</CardTitle>
          </CardHeader>
          <CardContent>
            {rows.length === 0 ? (
              <EmptyState
                icon={HandCoins}
                title="記録がありません"
                description="「ねん出を記録」から最初のねん出を登録しましょう"
              />
            ) : (
              <MonthlyTable rows={rows} hasPlan={(report?.monthlyPlan ?? 0) > 0} />
            )}
          </CardContent>
        </Card>
        <RecordsCard onNew={() => openDialog(null)} onEdit={openDialog} />
      </div>
      <DrawDialog open={dialogOpen} onClose={() => setDialogOpen(false)} editing={editing} />
    </AppLayout>
  );
}
