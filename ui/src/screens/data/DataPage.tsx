import { useEffect, useRef, useState } from 'react';
import { on } from '../../bridge';
import { AppLayout } from '../../app/layout/AppLayout';
import { PageHeader } from '../../app/layout/PageHeader';
import { askYesNo } from '../../app/askYesNo';
import { loadSettings } from '../../app/boot';
import { dataPlaceTexts } from '../../app/platformTexts';
import { useDataStore } from '../../app/dataStore';
import { formatDateTime, formatYen } from '../../app/format';
import { showToast } from '../../app/toastStore';
import type { BackupRecord } from '../../app/records';
import {
  Badge,
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  ProgressBar,
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableHeader,
  TableRow,
} from '../../kit';
import { reportSaveOutcome } from '../../reports/saveOutcome';
import {
  checkJsonBackupFile,
  chooseFile,
  createDbBackup,
  createJsonBackup,
  deleteBackup,
  exportJsonBackup,
  fileNameOf,
  importShopifyFile,
  messageOf,
  relaunchApp,
  restoreDbBackup,
  restoreJsonBackupFile,
  type ImportListing,
  type ImportResult,
  type WorkProgress,
} from '../../backup/backupApi';
import { DataLocationCard } from './DataLocationCard';
import { ImportListedLines, listingText, listingTitle } from './ImportListedLines';

type ActionKey = 'db' | 'json' | 'export-json' | 'import-json' | 'restore' | 'shopify';

const RELAUNCH_DELAY_MS = 800;

/** Thrown by a step to end its action quietly (a cancelled dialog, a no). */
class Quiet extends Error {}

/** The core's progress of the running action, shown under the cards while it runs. */
function useWorkProgress(running: ActionKey | null): WorkProgress | null {
  const [progress, setProgress] = useState<WorkProgress | null>(null);
  useEffect(() => {
    setProgress(null);
    if (running === null) return undefined;
    return on('progress', (data) => setProgress(data as WorkProgress));
  }, [running]);
  return progress;
}

export function DataPage() {
  const backups = useDataStore((state) => state.backups);
  const refreshBackups = useDataStore((state) => state.refreshBackups);
  const [running, setRunning] = useState<ActionKey | null>(null);
  const runningRef = useRef<ActionKey | null>(null);
  const [lastImport, setLastImport] = useState<ImportResult | null>(null);
  const [lastListing, setLastListing] = useState<ImportListing | null>(null);
  const progress = useWorkProgress(running);

  /** Runs one action at a time: a click while another runs does nothing. */
  const run = async (key: ActionKey, steps: () => Promise<void>) => {
    if (runningRef.current !== null) return;
    runningRef.current = key;
    setRunning(key);
    try {
      await steps();
    } catch (error) {
      if (!(error instanceof Quiet)) {
        console.error(`data action ${key} failed`, error);
        showToast('error', messageOf(error));
      }
    } finally {
      runningRef.current = null;
      setRunning(null);
    }
  };

  const confirmOrEnd = async (question: string) => {
    if (!(await askYesNo(question))) throw new Quiet();
  };
  const chosenOrEnd = async (kind: 'json' | 'csv') => {
    const path = await chooseFile(kind);
    if (path === null) throw new Quiet();
    return path;
  };

  const backupDb = () =>
    run('db', async () => {
      const result = await createDbBackup();
      if (result) showToast('success', 'バックアップを作成しました', fileNameOf(result.path));
      else showToast('error', 'バックアップに失敗しました');
    });

  const backupJson = () =>
    run('json', async () => {
      const result = await createJsonBackup();
      if (result) showToast('success', 'JSON完全バックアップを作成しました', fileNameOf(result.path));
      else showToast('error', 'JSONバックアップに失敗しました');
    });

  const exportJson = () =>
    run('export-json', async () => {
      reportSaveOutcome(await exportJsonBackup());
    });

  const restoreJson = () =>
    run('import-json', async () => {
      const path = await chosenOrEnd('json');
      await checkJsonBackupFile(path);
      await confirmOrEnd('JSONバックアップから復元します。現在のデータは置き換えられます。よろしいですか？');
      // The core has refreshed its store; the settings are the page's own copy.
      await restoreJsonBackupFile(path);
      await loadSettings();
      showToast('success', 'JSONから完全復元しました', '全データを置き換えました');
    });

  const restoreDb = (record: BackupRecord) =>
    run('restore', async () => {
      await confirmOrEnd('このバックアップから復元します。アプリが再起動します。よろしいですか？');
      await restoreDbBackup(record.filePath);
      showToast('success', 'バックアップから復元します', 'アプリを再起動します…');
      await new Promise((resolve) => setTimeout(resolve, RELAUNCH_DELAY_MS));
      await relaunchApp();
      // Browser mode does not restart: its core goes on over the restored data and has refreshed
      // its store; the settings are the page's own copy.
      await loadSettings();
    });

  const importShopify = () =>
    run('shopify', async () => {
      const path = await chosenOrEnd('csv');
      setLastListing(null);
      const answer = await importShopifyFile(path);
      const listing: ImportListing = {
        listed: answer.listed ?? [],
        leftOutLines: answer.leftOutLines ?? 0,
        notedLines: answer.notedLines ?? 0,
        unlistedRuns: answer.unlistedRuns ?? 0,
      };
      setLastListing(listing);
      if (answer.lines === 0) {
        // With every line refused the header was read: the lines' reasons say what is wrong.
        const description =
          listing.listed.length > 0
            ? `${listingTitle(listing)}: ${listingText(listing)}`
            : 'ヘッダー名を確認してください（Name, Lineitem SKU など）';
        showToast('error', 'ShopifyのCSVを読み込めませんでした', description);
        return;
      }
      const result: ImportResult = {
        orders: answer.orders ?? 0,
        products: answer.products ?? 0,
        expenses: answer.expenses ?? 0,
        ...listing,
      };
      setLastImport(result);
      showToast('success', 'Shopifyの注文を取り込みました', `${result.orders}注文 ・ ${result.products}件の商品`);
      if (listing.listed.length > 0) showToast('info', listingTitle(listing), listingText(listing));
    });

  const remove = async (record: BackupRecord) => {
    try {
      if (!(await askYesNo('このバックアップを削除しますか？'))) return;
      await deleteBackup(record.id, record.filePath);
      await refreshBackups();
    } catch (error) {
      console.error('backup delete failed', error);
      showToast('error', messageOf(error));
    }
  };

  const busy = running !== null;
  const totalSize = backups.reduce((sum, record) => sum + record.size, 0);
  return (
    <AppLayout>
      <PageHeader title="データ管理" description="バックアップ・復元・移行・CSV取り込み" />
      <div className="grid gap-4 md:grid-cols-2">
        <Card>
          <CardHeader>
            <CardTitle>バックアップ</CardTitle>
            <CardDescription>DBのスナップショットを作成。事故でデータを失わないための最重要機能です。</CardDescription>
          </CardHeader>
          <CardContent className="flex flex-col gap-3">
            <div className="flex flex-wrap gap-2">
              <Button disabled={busy} onClick={() => void backupDb()}>
                DBバックアップを作成
              </Button>
              <Button variant="outline" disabled={busy} onClick={() => void backupJson()}>
                JSON完全バックアップ
              </Button>
              <Button variant="outline" disabled={busy} onClick={() => void exportJson()}>
                JSONを書き出す
              </Button>
            </div>
            <p className="text-xs text-zinc-500 dark:text-zinc-400">
              {'保存先: ' +
                dataPlaceTexts().backupsGoTo +
                '・ 保持数は設定で変更可能（現在 ' +
                backups.length +
                '件 / 合計' +
                ' ' +
                formatYen(totalSize, false) +
                'バイト）'}
            </p>
          </CardContent>
        </Card>
        <Card>
          <CardHeader>
            <CardTitle>復元・移行</CardTitle>
            <CardDescription>JSONからの完全復元はアプリを再起動せずに実行できます。</CardDescription>
          </CardHeader>
          <CardContent className="flex flex-col gap-3">
            <div className="flex flex-wrap gap-2">
              <Button variant="outline" disabled={busy} onClick={() => void restoreJson()}>
                JSONから復元
              </Button>
              <Button variant="outline" disabled={busy} onClick={() => void importShopify()}>
                Shopify売上CSVを取り込む
              </Button>
            </div>
            {lastImport && (
              <p className="text-xs text-emerald-600 dark:text-emerald-400" data-testid="last-import">
                {'最終取り込み: ' +
                  lastImport.orders +
                  '注文 ・ ' +
                  lastImport.products +
                  '商品 ・ ' +
                  lastImport.expenses +
                  '経費'}
              </p>
            )}
            {lastListing && <ImportListedLines listing={lastListing} />}
          </CardContent>
        </Card>
      </div>
      {busy && progress && progress.total > 0 && (
        <div className="mt-4 flex items-center gap-3 text-xs text-zinc-500 dark:text-zinc-400">
          <ProgressBar value={(progress.done / progress.total) * 100} className="flex-1" />
          <span>{Math.floor((progress.done / progress.total) * 100)}%</span>
        </div>
      )}
      <Card className="mt-4">
        <CardHeader>
          <CardTitle>バックアップ履歴</CardTitle>
          <CardDescription>DBバックアップは一覧から復元できます</CardDescription>
        </CardHeader>
        <CardContent>
          {backups.length === 0 ? (
            <p className="py-6 text-center text-sm text-zinc-500 dark:text-zinc-400">
              バックアップはまだありません。上の「DBバックアップを作成」から作成してください
            </p>
          ) : (
            <Table>
              <TableHeader>
                <TableRow>
                  <TableHead>作成日時</TableHead>
                  <TableHead>ファイル</TableHead>
                  <TableHead>種類</TableHead>
                  <TableHead className="text-right">サイズ</TableHead>
                  <TableHead className="text-right">操作</TableHead>
                </TableRow>
              </TableHeader>
              <TableBody>
                {backups.map((record) => (
                  <TableRow key={record.id}>
                    <TableCell className="whitespace-nowrap">{formatDateTime(record.createdAt)}</TableCell>
                    <TableCell className="font-mono text-xs">{record.fileName}</TableCell>
                    <TableCell>
                      {record.kind === 'db' ? (
                        <Badge variant="success">DB</Badge>
                      ) : (
                        <Badge variant="default">JSON</Badge>
                      )}
                    </TableCell>
                    <TableCell className="text-right tabular-nums">{record.size.toLocaleString('ja-JP')} B</TableCell>
                    <TableCell className="text-right">
                      <div className="flex justify-end gap-1">
                        {record.kind === 'db' && (
                          <Button variant="outline" size="sm" disabled={busy} onClick={() => void restoreDb(record)}>
                            復元
                          </Button>
                        )}
                        <Button variant="ghost" size="sm" onClick={() => void remove(record)}>
                          削除
                        </Button>
                      </div>
                    </TableCell>
                  </TableRow>
                ))}
              </TableBody>
            </Table>
          )}
        </CardContent>
      </Card>
      <DataLocationCard />
    </AppLayout>
  );
}
