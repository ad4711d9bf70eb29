import fs from 'node:fs';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { dismissToast, walkSetupWizard } from './entrySteps';
import { binDir, Child } from './processes';
import { goTo } from './screenSteps';

async function startOnDataPage(page: Page) {
  await page.goto('/');
  await walkSetupWizard(page);
  await goTo(page, 'データ管理', true);
}

/** Clicks the button and answers the chooser the page opened, before any file is picked. */
async function chooserOf(page: Page, button: string) {
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.getByRole('button', { name: button }).click(),
  ]);
  return chooser;
}

/** Clicks the button and answers the download it brought, with its bytes. */
async function downloadOf(page: Page, button: string) {
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', { name: button }).click(),
  ]);
  const target = test.info().outputPath(download.suggestedFilename());
  await download.saveAs(target);
  return { name: download.suggestedFilename(), path: target, bytes: fs.readFileSync(target) };
}

const memoryFiles = (page: Page) =>
  page.evaluate(async () => [...(await window.__VELMORA_TEST__!.getMemoryFs!()).keys()].sort());

const ORDERS_CSV =
  '\ufeffName,Created at,Financial Status,Lineitem quantity,Lineitem price,Lineitem sku\r\n' +
  '#2001,2024-03-01 10:00:00 +0900,paid,1,1200,A-1\r\n' +
  '#2002,2024-03-02 10:00:00 +0900,paid,2,800,B-2\r\n';

test('a Shopify file picked in the browser chooser is imported; a closed chooser is a cancelled dialog', async ({
  page,
}) => {
  await startOnDataPage(page);

  const cancelled = await chooserOf(page, 'Shopify売上CSVを取り込む');
  expect(await cancelled.element().getAttribute('accept')).toBe('.csv');
  await cancelled.setFiles([]);
  // Nothing ran: the buttons are free again, nothing was kept, nothing was reported.
  await expect(page.getByRole('button', { name: 'Shopify売上CSVを取り込む' })).toBeEnabled();
  expect((await memoryFiles(page)).filter((name) => name.startsWith('/mock/picked/'))).toEqual([]);
  await expect(page.getByTestId('last-import')).toHaveCount(0);

  const chooser = await chooserOf(page, 'Shopify売上CSVを取り込む');
  await chooser.setFiles({ name: '注文エクスポート.csv', mimeType: 'text/csv', buffer: Buffer.from(ORDERS_CSV) });
  await expect(page.getByTestId('last-import')).toHaveText('最終取り込み: 2注文 ・ 2商品 ・ 0経費');
  expect(await memoryFiles(page)).toContain('/mock/picked/注文エクスポート.csv');
});

test('backups and an export arrive as downloads, and a downloaded backup restores through the chooser', async ({
  page,
}) => {
  page.on('dialog', (dialog) => void dialog.accept());
  await startOnDataPage(page);

  const db = await downloadOf(page, 'DBバックアップを作成');
  expect(db.name).toMatch(/^velmora-finance-\d{8}-\d{6}\.db$/);
  expect(db.bytes.subarray(0, 16).toString('latin1')).toBe('SQLite format 3\0');
  await dismissToast(page, 'バックアップを作成しました');

  const backup = await downloadOf(page, 'JSON完全バックアップ');
  expect(backup.name).toMatch(/^velmora-finance-\d{8}-\d{6}\.json$/);
  const document = JSON.parse(backup.bytes.toString('utf8'));
  expect(document.app).toBe('VELMORA-FINANCE');
  expect(document.tables.settings).toEqual(expect.arrayContaining([expect.objectContaining({ key: 'setupComplete' })]));
  await dismissToast(page, 'JSON完全バックアップを作成しました');
  // The session keeps its own copies too, listed in the history.
  await expect(page.locator('tbody tr')).toHaveCount(2);

  const exported = await downloadOf(page, 'JSONを書き出す');
  expect(exported.name).toMatch(/^velmora-finance-backup-\d{4}-\d{2}-\d{2}\.json$/);
  expect(JSON.parse(exported.bytes.toString('utf8')).app).toBe('VELMORA-FINANCE');
  await dismissToast(page, 'ファイルを保存しました');

  // A file that is not a backup is refused with the restore's own message: the picked bytes were read.
  const foreign = await chooserOf(page, 'JSONから復元');
  expect(await foreign.element().getAttribute('accept')).toBe('.json');
  await foreign.setFiles({
    name: 'other.json',
    mimeType: 'application/json',
    buffer: Buffer.from('{"app":"SOMETHING-ELSE","tables":{}}'),
  });
  await dismissToast(page, 'VELMORA Financeのバックアップファイルではありません');

  const restore = await chooserOf(page, 'JSONから復元');
  await restore.setFiles(backup.path);
  await expect(page.getByText('JSONから完全復元しました')).toBeVisible();
  await expect(page.getByText('全データを置き換えました')).toBeVisible();
});

test('leaving a page whose session holds data asks first; an empty page does not', async ({ page }) => {
  const asked: string[] = [];
  let stay = true;
  page.on('dialog', (dialog) => {
    asked.push(dialog.type());
    void (stay ? dialog.dismiss() : dialog.accept());
  });
  await page.goto('/');
  await expect(page.getByRole('heading', { name: 'ようこそ' })).toBeVisible();
  // The page has been used (the browser asks only then), but holds nothing yet.
  await page.getByRole('button', { name: '次へ' }).click();
  await page.reload();
  await expect(page.getByRole('heading', { name: 'ようこそ' })).toBeVisible();
  expect(asked).toEqual([]);

  await walkSetupWizard(page);
  await page.evaluate(() => void location.reload()).catch(() => undefined);
  await expect.poll(() => asked).toEqual(['beforeunload']);
  // Staying keeps the page and its session.
  await expect(page.getByRole('heading', { name: 'ダッシュボード' })).toBeVisible();

  stay = false;
  await page.evaluate(() => void location.reload()).catch(() => undefined);
  await expect(page.getByRole('heading', { name: 'ようこそ' })).toBeVisible();
  expect(asked).toEqual(['beforeunload', 'beforeunload']);
});

test('browser mode says that it keeps nothing on disk', async ({ page }) => {
  await page.goto('/');
  await expect(
    page.getByText('ブラウザーモードでは、データはこのページの中にだけあり、ページを閉じると消えます。'),
  ).toBeVisible();
  await expect(
    page.getByText(
      'ブラウザーモードでは、ディスクには何も保存されません。ページを閉じたり再読み込みしたりすると、データはすべて消えます。',
    ),
  ).toBeVisible();
  await walkSetupWizard(page);

  await goTo(page, 'データ管理', true);
  await expect(page.getByText('データベース: このページのメモリ内（ファイルはありません）')).toBeVisible();
  await expect(page.getByText('保存先: なし（ブラウザーモード）')).toBeVisible();
  await expect(
    page.getByText(/^ディスクには何も保存されません。.*バックアップをダウンロードしてください。$/),
  ).toBeVisible();
  await expect(page.getByText(/保存先: ダウンロード（このページのメモリ内の backups\/ にも保持）/)).toBeVisible();

  await goTo(page, '設定', true);
  await expect(
    page.getByText('端末間で経費・売上・商品・ねん出データを自動同期します（Supabase 無料枠・リアルタイム）'),
  ).toBeVisible();
  await expect(page.getByText('システムの設定に合わせて自動切替も可能')).toBeVisible();
  await expect(page.getByText(/ブラウザーモードでは、データはこのページのメモリ内にだけあります。/)).toBeVisible();

  for (const text of ['このMac', 'macOS', 'Windows', 'このコンピューター'])
    await expect(page.getByText(text)).toHaveCount(0);
});

test('the start-up line says that browser mode keeps nothing after the page closes', async () => {
  const child = new Child(path.join(binDir, 'velmora-web'), ['--port', '0'], process.env);
  try {
    await child.waitFor(/http:\/\/127\.0\.0\.1:\d+\/\n/);
    await child.waitFor(/Browser mode keeps nothing: .*gone when the page is closed or reloaded/);
  } finally {
    await child.stop();
  }
});

test('desktop: the data-location card shows the real configuration folder', async ({ desktop }) => {
  const { page, configDir } = desktop;
  await expect(page.getByText('データはすべてこのコンピューターに保存されます。')).toBeVisible();
  await expect(
    page.getByText('データはこのコンピューター内にのみ保存されます。クラウド登録は不要です。'),
  ).toBeVisible();
  await walkSetupWizard(page);
  await goTo(page, 'データ管理', true);
  await expect(page.getByTestId('config-folder')).toHaveText(configDir + '/');
  await expect(
    page.getByText('すべてのデータはこのコンピューター内にのみ保存されます。クラウド登録は不要です。'),
  ).toBeVisible();
  await expect(page.getByText(/macOS|Library\/Application Support|このMac/)).toHaveCount(0);
});
