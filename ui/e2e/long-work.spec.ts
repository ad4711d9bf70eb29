import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { dismissToast, walkSetupWizard } from './entrySteps';
import { addProduct, addSale, goTo } from './screenSteps';

/** Failure texts a request lost behind long work would show. */
const LOST_TEXTS = ['応答がありません', '売上の登録に失敗しました'];

/**
 * Notes every failure text that appears anywhere on the page, however briefly: a toast leaves by
 * itself before the test looks at the end.
 */
async function noteLostTexts(page: Page) {
  await page.addInitScript((texts) => {
    const seen: string[] = [];
    (window as unknown as { lostTexts: string[] }).lostTexts = seen;
    const check = (node: Node | null) => {
      const text = node?.textContent ?? '';
      for (const lost of texts) if (text.includes(lost)) seen.push(text);
    };
    new MutationObserver((mutations) => {
      for (const mutation of mutations) {
        if (mutation.type === 'characterData') check(mutation.target);
        mutation.addedNodes.forEach(check);
      }
    }).observe(document, { childList: true, subtree: true, characterData: true });
  }, LOST_TEXTS);
}

/** A Shopify export of `count` one-line orders of last year, numbered from #5001. */
function orderExport(count: number): string {
  const lines = ['Name,Created at,Lineitem quantity,Lineitem name,Lineitem price,Lineitem sku'];
  for (let n = 0; n < count; n++) lines.push(`#${5001 + n},2024-03-01 10:00:00 +0900,1,Mug,1500,MUG-1`);
  return lines.join('\n') + '\n';
}

test('a sale entered during an import that outlasts the reply limit is saved once the import ends', async ({
  page,
}) => {
  const replyLimitMs = 2_000;
  await noteLostTexts(page);
  await page.goto('/');
  await walkSetupWizard(page);
  await addProduct(page, 'Logo Tee', 1000);
  await goTo(page, 'データ管理', true);

  // Each progress step of the import waits a tenth of a second: the import runs several reply
  // limits long while its progress keeps arriving well within one.
  await page.evaluate(
    async ([limit, csv]) => {
      const hook = window.__VELMORA_TEST__!;
      hook.setReplyTimeout!(limit);
      await hook.setProgressPause!(100);
      await hook.setMockFile!('/mock/in/orders_export.csv', csv);
      await hook.setMockOpenPath!('/mock/in/orders_export.csv');
    },
    [replyLimitMs, orderExport(50)] as const,
  );

  // The open dialog hides the page behind it from the accessibility tree.
  const importButton = page.getByRole('button', { name: 'Shopify売上CSVを取り込む', includeHidden: true });
  await importButton.click();
  await expect(page.getByRole('progressbar')).toBeVisible();

  // The quick sale, entered while the import runs: its requests queue behind the import.
  await page.keyboard.press('Control+n');
  const dialog = page.getByRole('dialog', { name: '＋ 売上追加' });
  await dialog.getByLabel('商品').selectOption({ label: 'Logo Tee（¥1,000）' });
  await dialog.getByLabel('数量').fill('2');
  await dialog.getByRole('button', { name: '売上を登録' }).click();
  await expect(importButton).toBeDisabled();

  await expect(page.getByTestId('last-import')).toHaveText('最終取り込み: 50注文 ・ 1商品 ・ 0経費', {
    timeout: 45_000,
  });
  await expect(page.getByText('Shopifyの注文を取り込みました')).toBeVisible();
  const saved = page.getByText(/^#\d+ ・ ¥2,000$/);
  await expect(saved).toBeVisible();
  const number = (await saved.textContent())!.split(' ')[0];
  await expect(dialog).toHaveCount(0);
  await dismissToast(page, '売上を登録しました');
  await dismissToast(page, 'Shopifyの注文を取り込みました');

  await goTo(page, '注文', true);
  await expect(page.getByRole('article', { name: `注文 ${number}` })).toContainText('Logo Tee');
  expect(await page.evaluate(() => (window as unknown as { lostTexts: string[] }).lostTexts)).toEqual([]);
});

test('the sales screen opened during an import shows its rows at once, and the imported ones when it ends', async ({
  page,
}) => {
  await page.goto('/');
  await walkSetupWizard(page);
  await addProduct(page, 'Logo Tee', 1000);
  await addSale(page, 'Logo Tee（¥1,000）', 2);
  await goTo(page, 'データ管理', true);

  // A fifth of a second before each progress step keeps the import running for many seconds.
  await page.evaluate(async (csv) => {
    const hook = window.__VELMORA_TEST__!;
    await hook.setProgressPause!(200);
    await hook.setMockFile!('/mock/in/orders_export.csv', csv);
    await hook.setMockOpenPath!('/mock/in/orders_export.csv');
  }, orderExport(50));
  await page.getByRole('button', { name: 'Shopify売上CSVを取り込む', includeHidden: true }).click();
  await expect(page.getByRole('progressbar')).toBeVisible();

  // Read from the data as it stood: answered after the import, the list would hold its orders too.
  await goTo(page, '売上');
  await expect(page.getByTestId('sales-count')).toHaveText('1件', { timeout: 30_000 });
  await expect(page.getByRole('row').filter({ hasText: 'Logo Tee' })).toHaveCount(1);

  await expect(page.getByTestId('sales-count')).toHaveText('51件', { timeout: 60_000 });
});
