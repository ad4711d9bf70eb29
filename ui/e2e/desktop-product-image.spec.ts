import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { expect, test } from './fixtures';
import { dismissToast, walkSetupWizard } from './entrySteps';
import { productInput } from './records';

// A 4 × 4 red PNG standing for the photo the owner picks, outside the configuration folder.
const RED_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGP4z8AARwzEcQCukw/x0F8jngAAAABJRU5ErkJggg==';
const sourceDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-photo-'));
const picked = path.join(sourceDir, 'tee photo.png');
fs.writeFileSync(picked, Buffer.from(RED_PNG, 'base64'));
test.afterAll(() => fs.rmSync(sourceDir, { recursive: true, force: true }));

// The window's file dialog is answered with the photo (the program's end-to-end answer).
test.use({ desktopEnv: { VELMORA_E2E_OPEN_FILE: picked } });

test('the product detail shows an image picked through the dialog from the configuration folder only', async ({
  desktop,
}, testInfo) => {
  const { page, configDir } = desktop;
  await walkSetupWizard(page);
  const productId = await page.evaluate(
    async (input) => {
      const invoke = (cmd: string, args: Record<string, unknown> = {}) => window.__VELMORA_BRIDGE__!.invoke(cmd, args);
      const id = (await invoke('repository.createProduct', { input })) as number;
      await invoke('store.refresh');
      return id;
    },
    productInput({ name: '帆布トート', sku: 'TOTE-01', price: 3000 }),
  );

  await page.locator('nav').getByRole('button', { name: '商品', exact: true }).click();
  await page.getByTestId('product-card').filter({ hasText: '帆布トート' }).click();
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('帆布トート');
  const headerImage = page.locator('main img[alt="帆布トート"]');
  await expect(headerImage).toHaveCount(0);

  await page.getByRole('button', { name: '編集' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByRole('button', { name: '画像を選択' }).click();
  await expect(dialog.getByRole('img', { name: '商品画像' })).toBeVisible();
  await dialog.getByRole('button', { name: '保存' }).click();
  await expect(dialog).toHaveCount(0);
  await dismissToast(page, '商品を更新しました');

  // The copy in the configuration folder is what the detail shows, through the shell's file URL.
  const stored = await page.evaluate(async () => {
    const snapshot = (await window.__VELMORA_BRIDGE__!.invoke('store.snapshot', { fields: ['products'] })) as {
      products: Array<{ imagePath: string }>;
    };
    return snapshot.products[0].imagePath;
  });
  expect(path.dirname(stored)).toBe(path.join(configDir, 'images'));
  expect(fs.readFileSync(stored)).toEqual(fs.readFileSync(picked));
  await expect(headerImage).toHaveAttribute('src', 'velmora-file://localhost/' + encodeURIComponent(stored));
  await expect.poll(() => headerImage.evaluate((image: HTMLImageElement) => image.naturalWidth)).toBe(4);
  await page.screenshot({ path: testInfo.outputPath('desktop-product-detail.png') });

  // A stored path outside the configuration folder (a synced or restored row) shows the placeholder.
  await page.evaluate(
    async ({ id, outside }) => {
      const invoke = (cmd: string, args: Record<string, unknown> = {}) => window.__VELMORA_BRIDGE__!.invoke(cmd, args);
      await invoke('repository.updateProduct', { id, patch: { imagePath: outside } });
      await invoke('store.refresh');
    },
    { id: productId, outside: picked },
  );
  await expect(headerImage).toHaveCount(0);
  await expect(page.locator('main').getByText('VEL', { exact: true })).toBeVisible();
});
