import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { tapPageSession } from './bridge';
import { dismissToast, walkSetupWizard } from './entrySteps';
import { productInput } from './records';

const sidebarEntry = (page: Page, label: string) =>
  page.locator('nav').getByRole('button', { name: label, exact: true });

/** Opens a gated page: its question is answered with yes. */
async function openGatedPage(page: Page, label: string, heading: string) {
  await sidebarEntry(page, label).click();
  await page.getByRole('dialog', { name: 'ページはロックされています' }).getByRole('button', { name: 'はい' }).click();
  await expect(page.getByRole('heading', { name: heading, level: 1 })).toBeVisible();
}

/** Answers every yes/no question of the page with `answer` (the latest call wins). */
function answerQuestions(page: Page, answer: { yes: boolean }) {
  page.on('dialog', (dialog) => void (answer.yes ? dialog.accept() : dialog.dismiss()));
}

async function startOnDataPage(page: Page) {
  await page.goto('/');
  await walkSetupWizard(page);
  await openGatedPage(page, 'データ管理', 'データ管理');
}

const setMockFile = (page: Page, path: string, text: string) =>
  page.evaluate(
    async ([p, t]) => {
      await window.__VELMORA_TEST__!.setMockFile!(p, t);
      await window.__VELMORA_TEST__!.setMockOpenPath!(p);
    },
    [path, text] as const,
  );

const memoryFiles = (page: Page) =>
  page.evaluate(async () => [...(await window.__VELMORA_TEST__!.getMemoryFs!()).keys()].sort());

test('backs up, lists, deletes and restores from the data page', async ({ page }) => {
  const answer = { yes: true };
  answerQuestions(page, answer);
  await startOnDataPage(page);
  await expect(
    page.getByText('バックアップはまだありません。上の「DBバックアップを作成」から作成してください'),
  ).toBeVisible();

  await page.getByRole('button', { name: 'DBバックアップを作成' }).click();
  await expect(page.getByText('バックアップを作成しました')).toBeVisible();
  await dismissToast(page, 'バックアップを作成しました');
  await page.getByRole('button', { name: 'JSON完全バックアップ' }).click();
  await dismissToast(page, 'JSON完全バックアップを作成しました');

  const rows = page.locator('tbody tr');
  await expect(rows).toHaveCount(2);
  await expect(page.getByText(/現在 2件 \/ 合計 [\d,]+バイト/)).toBeVisible();
  const jsonRow = rows.filter({ hasText: 'JSON' });
  await expect(jsonRow.getByRole('button', { name: '復元' })).toHaveCount(0);
  const files = await memoryFiles(page);
  expect(
    files.filter((name) => /^\/mock\/appdata\/backups\/velmora-finance-\d{8}-\d{6}\.(db|json)$/.test(name)),
  ).toHaveLength(2);

  // A no keeps the backup; a yes deletes its file and its row.
  answer.yes = false;
  await jsonRow.getByRole('button', { name: '削除' }).click();
  await expect(rows).toHaveCount(2);
  answer.yes = true;
  await jsonRow.getByRole('button', { name: '削除' }).click();
  await expect(rows).toHaveCount(1);
  expect((await memoryFiles(page)).filter((name) => name.endsWith('.json'))).toEqual([]);

  await rows.first().getByRole('button', { name: '復元' }).click();
  await expect(page.getByText('バックアップから復元します')).toBeVisible();
  await expect(page.getByText('アプリを再起動します…')).toBeVisible();
  // The restored image was taken before its own row was written: the history still lists it.
  await expect(rows).toHaveCount(1);
  await expect(page.getByRole('heading', { name: 'データ管理', level: 1 })).toBeVisible();
});

test('a restored database backup brings its data and settings back to the running session', async ({ page }) => {
  answerQuestions(page, { yes: true });
  await page.emulateMedia({ colorScheme: 'light' });
  const session = await tapPageSession(page);
  await startOnDataPage(page);
  await page.getByRole('button', { name: 'DBバックアップを作成' }).click();
  await dismissToast(page, 'バックアップを作成しました');

  // After the backup: another name, another fiscal year, a dark theme and a product.
  await openGatedPage(page, '設定', '設定');
  await page.getByPlaceholder('VELMORA').fill('Atelier Sora');
  await page.getByLabel('会計年度の開始月').selectOption('12');
  await page.getByLabel('外観').selectOption('dark');
  await page.getByRole('button', { name: '設定を保存' }).click();
  await dismissToast(page, '設定を保存しました');
  await session.call('repository.createProduct', { input: productInput({ name: '帆布トート', price: 3800 }) });
  await expectSettingsShown(page, { company: 'Atelier Sora', fiscalStartMonth: 12, dark: true });

  // Unlocked before the backup: no question this time.
  await sidebarEntry(page, 'データ管理').click();
  await page.locator('tbody tr').first().getByRole('button', { name: '復元' }).click();
  await dismissToast(page, 'バックアップから復元します');
  await expectSettingsShown(page, { company: 'VELMORA', fiscalStartMonth: 1, dark: false });
  expect(await session.call('repository.listProducts')).toEqual([]);
  // The session goes on over the restored data and takes new writes.
  await session.call('repository.createProduct', { input: productInput({ name: '麻のストール', price: 4200 }) });
  expect(await session.call('repository.listProducts')).toMatchObject([{ name: '麻のストール' }]);
});

test('restores a JSON backup after the question and refuses foreign files', async ({ page }) => {
  const answer = { yes: true };
  answerQuestions(page, answer);
  await startOnDataPage(page);
  await page.getByRole('button', { name: 'JSON完全バックアップ' }).click();
  await dismissToast(page, 'JSON完全バックアップを作成しました');
  const backup = (await memoryFiles(page)).find((name) => name.endsWith('.json'))!;

  await setMockFile(page, '/mock/in/other.json', '{"app":"SOMETHING-ELSE","tables":{}}');
  await page.getByRole('button', { name: 'JSONから復元' }).click();
  await dismissToast(page, 'VELMORA Financeのバックアップファイルではありません');
  // A file that is no JSON at all: the parser says why.
  await setMockFile(page, '/mock/in/broken.json', '{"app": "VELMORA-FINANCE", ');
  await page.getByRole('button', { name: 'JSONから復元' }).click();
  await expect(page.getByText(/syntax error while parsing object/)).toBeVisible();
  await page.getByText(/syntax error while parsing object/).click();

  await page.evaluate((path) => window.__VELMORA_TEST__!.setMockOpenPath!(path), backup);
  await page.getByRole('button', { name: 'JSONから復元' }).click();
  await expect(page.getByText('JSONから完全復元しました')).toBeVisible();
  await expect(page.getByText('全データを置き換えました')).toBeVisible();
});

test('imports a Shopify order export set through the test hook', async ({ page }) => {
  await startOnDataPage(page);
  await setMockFile(page, '/mock/in/nothing.csv', 'Order,Total\n1,2\n');
  await page.getByRole('button', { name: 'Shopify売上CSVを取り込む' }).click();
  await expect(page.getByText('ヘッダー名を確認してください（Name, Lineitem SKU など）')).toBeVisible();
  await dismissToast(page, 'ShopifyのCSVを読み込めませんでした');

  // The platform's own export: its whole header row, continuation rows, quoted commas and line
  // breaks, a byte-order mark and CRLF line ends.
  const shopExport = readFileSync(
    fileURLToPath(new URL('../../tests/fixtures/shopify-orders-export.csv', import.meta.url)),
    'utf8',
  );
  await setMockFile(page, '/mock/in/orders_export.csv', shopExport);
  await page.getByRole('button', { name: 'Shopify売上CSVを取り込む' }).click();
  await expect(page.getByTestId('last-import')).toHaveText('最終取り込み: 3注文 ・ 4商品 ・ 0経費');
  await expect(page.getByText('3注文 ・ 4件の商品')).toBeVisible();
  await expect(page.getByText('Shopifyの注文を取り込みました')).toHaveCount(1);
  await dismissToast(page, 'Shopifyの注文を取り込みました');

  // The same file again: its first order number exists, so nothing new is written.
  await page.getByRole('button', { name: 'Shopify売上CSVを取り込む' }).click();
  await expect(page.getByText('注文番号 #1001 はすでに登録されています')).toBeVisible();
  await expect(page.getByText(/UNIQUE constraint/)).toHaveCount(0);
  await expect(page.getByTestId('last-import')).toHaveText('最終取り込み: 3注文 ・ 4商品 ・ 0経費');
});

test('lists the lines of an import that were read with a fallback or left out', async ({ page }) => {
  await startOnDataPage(page);
  await setMockFile(
    page,
    '/mock/in/fallbacks.csv',
    'Name,Created at,Lineitem quantity,Lineitem price,Lineitem sku\n' +
      '#3001,2025-03-20,１,１，２００,A\n' +
      '#3002,03/20/2025,1,100,B\n' +
      '#3003,2025-03-20,-1,100,C\n',
  );
  await page.getByRole('button', { name: 'Shopify売上CSVを取り込む' }).click();
  await expect(page.getByTestId('last-import')).toHaveText('最終取り込み: 2注文 ・ 2商品 ・ 0経費');
  const listed = page.getByTestId('import-listed').getByRole('listitem');
  await expect(listed).toHaveText([
    '3行目取り込み済み日付が見つからないため、今日の日付で取り込みました',
    '4行目取り込まず数量が0以下か、数量として読み取れません',
  ]);
  await expect(page.getByText('1行を取り込みませんでした ・ 1行は読み替えて取り込みました').first()).toBeVisible();
});

test('saves the settings and reads them back; a refused record changes nothing', async ({ page }) => {
  await page.goto('/');
  await walkSetupWizard(page);
  await openGatedPage(page, '設定', '設定');
  await expect(page.locator('main').getByText('未接続')).toBeVisible();

  await page.getByPlaceholder('VELMORA').fill('Atelier Sora');
  await page.getByRole('spinbutton').fill('400');
  await page.getByRole('button', { name: '設定を保存' }).click();
  await expect(page.getByText('設定の保存に失敗しました')).toBeVisible();
  await dismissToast(page, '設定の保存に失敗しました');

  await page.getByRole('spinbutton').fill('12');
  await page.getByLabel('自動バックアップ').selectOption('daily');
  await page.getByLabel('外観').selectOption('light');
  await page.getByRole('button', { name: '設定を保存' }).click();
  await dismissToast(page, '設定を保存しました');
  await expect(page.locator('html')).not.toHaveClass(/dark/);

  await sidebarEntry(page, 'ダッシュボード').click();
  await sidebarEntry(page, '設定').click();
  await expect(page.getByPlaceholder('VELMORA')).toHaveValue('Atelier Sora');
  await expect(page.getByRole('spinbutton')).toHaveValue('12');
  await expect(page.getByLabel('自動バックアップ')).toHaveValue('daily');
});

/** The device settings as the settings screen, the sidebar, the theme and the draws screen show them. */
async function expectSettingsShown(page: Page, shown: { company: string; fiscalStartMonth: number; dark: boolean }) {
  await expect(page.getByTestId('company-name')).toHaveText(shown.company);
  await expect(page.locator('html')).toHaveClass(shown.dark ? /\bdark\b/ : /^(?!.*\bdark\b)/);
  await sidebarEntry(page, '設定').click();
  await expect(page.getByRole('heading', { name: '設定', level: 1 })).toBeVisible();
  await expect(page.getByPlaceholder('VELMORA')).toHaveValue(shown.company);
  await expect(page.getByLabel('会計年度の開始月')).toHaveValue(String(shown.fiscalStartMonth));
  await expect(page.getByLabel('外観')).toHaveValue(shown.dark ? 'dark' : 'system');
  await sidebarEntry(page, 'ねん出').click();
  await expect(page.getByText(`会計年度（${shown.fiscalStartMonth}月始まり）の累計を表示`)).toBeVisible();
}

test('a restored JSON backup brings its settings to every screen, and a later save keeps them', async ({ page }) => {
  answerQuestions(page, { yes: true });
  await page.emulateMedia({ colorScheme: 'light' });
  await page.goto('/');
  await walkSetupWizard(page);
  // The settings screen opened once before the restore keeps nothing of what it showed then.
  await openGatedPage(page, '設定', '設定');
  await openGatedPage(page, 'データ管理', 'データ管理');
  await expectSettingsShown(page, { company: 'VELMORA', fiscalStartMonth: 1, dark: false });

  // The session's own backup, its settings changed to those of another shop.
  await sidebarEntry(page, 'データ管理').click();
  await page.getByRole('button', { name: 'JSON完全バックアップ' }).click();
  await dismissToast(page, 'JSON完全バックアップを作成しました');
  const text = await page.evaluate(async () => {
    const files = await window.__VELMORA_TEST__!.getMemoryFs!();
    const [, bytes] = [...files].find(([name]) => name.endsWith('.json'))!;
    return new TextDecoder().decode(bytes);
  });
  const backup = JSON.parse(text) as { tables: { settings: Array<{ key: string; value: string }> } };
  const other: Record<string, string> = { companyName: 'Atelier Sora', fiscalStartMonth: '12', themeMode: 'dark' };
  for (const row of backup.tables.settings) if (row.key in other) row.value = other[row.key];
  expect(backup.tables.settings.filter((row) => row.key in other)).toHaveLength(3);
  await setMockFile(page, '/mock/in/other-shop.json', JSON.stringify(backup));
  await page.getByRole('button', { name: 'JSONから復元' }).click();
  await dismissToast(page, 'JSONから完全復元しました');

  await expectSettingsShown(page, { company: 'Atelier Sora', fiscalStartMonth: 12, dark: true });

  // Saved for another reason: the restored figures are what is written back.
  await sidebarEntry(page, '設定').click();
  await page.getByLabel('自動バックアップ').selectOption('daily');
  await page.getByRole('button', { name: '設定を保存' }).click();
  await dismissToast(page, '設定を保存しました');
  await sidebarEntry(page, 'ダッシュボード').click();
  await expectSettingsShown(page, { company: 'Atelier Sora', fiscalStartMonth: 12, dark: true });
  await expect(page.getByLabel('自動バックアップ')).toHaveCount(0);
  await sidebarEntry(page, '設定').click();
  await expect(page.getByLabel('自動バックアップ')).toHaveValue('daily');
});
