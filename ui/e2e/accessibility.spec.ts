import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { dismissToast, openQuickAdd, walkSetupWizard } from './entrySteps';
import { binDir } from './processes';
import { addOrder, addProduct, showColourScheme } from './screenSteps';

type Scheme = 'light' | 'dark';

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const shots = path.resolve(binDir, '..', 'test-results', 'screenshots');

/**
 * Nodes axe may report: text whose colours the design sets by name, below 4.5:1 on its ground.
 * Each entry is one rule on the elements its selector matches, with the shade that is set there.
 * Greys the design leaves open are chosen to pass and have no entry here.
 */
const ALLOWED: { rule: string; selector: string; shade: string }[] = [
  {
    rule: 'color-contrast',
    selector: 'aside .tracking-\\[0\\.2em\\].text-zinc-400',
    shade: 'zinc-400: "Finance" under the brand',
  },
  {
    rule: 'color-contrast',
    selector: 'aside [title="同期設定を開く"] .text-zinc-400',
    shade: 'zinc-400: the sync status line',
  },
  {
    rule: 'color-contrast',
    selector: 'aside .text-zinc-300.dark\\:text-zinc-600',
    shade: 'zinc-300, dark zinc-600: the version and shortcut line at the foot of the sidebar',
  },
  {
    rule: 'color-contrast',
    selector: '.p-5.transition-shadow > .text-zinc-400',
    shade: "zinc-400: a key-figure card's label and sub line",
  },
  {
    rule: 'color-contrast',
    selector: '.bg-zinc-100 > [aria-pressed="false"].text-zinc-500',
    shade: 'zinc-500 on the zinc-100 track: the unchosen items of a segmented control',
  },
  {
    rule: 'color-contrast',
    selector: '.rounded-full.bg-zinc-100.text-zinc-500',
    shade: 'zinc-500 on zinc-100: the neutral badge',
  },
  {
    rule: 'color-contrast',
    selector: '.text-emerald-600',
    shade: 'emerald-600: figures of the emerald tone (profit, gains)',
  },
  {
    rule: 'color-contrast',
    selector: '.border-dashed > p.text-zinc-400',
    shade: 'zinc-400: the description of an empty-list box',
  },
  {
    rule: 'color-contrast',
    selector: 'label > .text-\\[11px\\].text-zinc-400',
    shade: 'zinc-400: the hint under a form field',
  },
  {
    rule: 'color-contrast',
    selector: '.dashboard-trend-legend-name',
    shade: "amber-500, emerald-500: a chart legend's names in their series' colours",
  },
];

interface Finding {
  rule: string;
  target: string;
  html: string;
  summary: string;
}

/**
 * Runs axe (WCAG 2.1 A and AA) over the page, or over the part a selector picks, and returns what
 * it finds beyond the allowed nodes.
 */
async function unexpectedFindings(page: Page, scope?: string): Promise<Finding[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  return page.evaluate(
    async ({ scope, allowed }) => {
      const axe = (window as unknown as { axe: typeof import('axe-core') }).axe;
      const result = await axe.run(scope ? { include: [[scope]] } : document, {
        runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
        resultTypes: ['violations'],
      });
      return result.violations.flatMap((violation) =>
        violation.nodes
          .filter((node) => {
            const element = document.querySelector(String(node.target[0]));
            return !allowed.some((entry) => entry.rule === violation.id && element?.matches(entry.selector));
          })
          .map((node) => ({
            rule: violation.id,
            target: node.target.join(' '),
            html: node.html.slice(0, 300),
            summary: node.failureSummary ?? '',
          })),
      );
    },
    { scope, allowed: ALLOWED },
  );
}

async function expectNoFindings(page: Page, what: string, scope?: string) {
  expect(await unexpectedFindings(page, scope), what).toEqual([]);
}

/** Waits for the entry animations (fades, pop-ins) to end: axe judges the colours as drawn. */
function animationsEnded(page: Page) {
  return page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))));
}

/** The open dialog pictured at both window widths, then checked. */
async function checkDialog(page: Page, scheme: Scheme, name: string, shot: string) {
  const dialog = page.getByRole('dialog', { name });
  await expect(dialog).toBeVisible();
  await animationsEnded(page);
  for (const width of [1280, 1024]) {
    await page.setViewportSize({ width, height: 820 });
    await page.screenshot({ path: path.join(shots, `dialog-${shot}-${scheme}-${width}.png`) });
  }
  await page.setViewportSize({ width: 1280, height: 820 });
  await expectNoFindings(page, `dialog ${name} (${scheme})`, '[role="dialog"]');
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
}

/** Opens a screen through the sidebar, answering yes when its gate asks. */
async function openScreen(page: Page, label: string, heading = label) {
  await page.locator('nav').getByRole('button', { name: label, exact: true }).click();
  const gate = page.getByRole('dialog', { name: 'ページはロックされています' });
  const title = page.getByRole('heading', { level: 1, name: heading, exact: true });
  await expect(gate.or(title)).toBeVisible();
  if (await gate.isVisible()) await gate.getByRole('button', { name: 'はい' }).click();
  await expect(title).toBeVisible();
}

const SCREENS: [label: string, heading?: string][] = [
  ['ダッシュボード'],
  ['売上'],
  ['経費'],
  ['商品'],
  ['在庫'],
  ['注文'],
  ['ねん出', 'ねん出管理'],
  ['レポート'],
  ['データ管理'],
  ['設定'],
];

for (const scheme of ['light', 'dark'] as const) {
  test(`axe finds only the allowed nodes on every screen and dialog (${scheme} theme)`, async ({ page }) => {
    test.setTimeout(300_000);
    await page.setViewportSize({ width: 1280, height: 820 });
    await page.emulateMedia({ colorScheme: scheme });
    await page.goto('/');
    await expect(page.getByRole('heading', { name: 'ようこそ' })).toBeVisible();
    await showColourScheme(page, scheme);
    await expectNoFindings(page, `setup wizard (${scheme})`);
    await walkSetupWizard(page);

    await addProduct(page, 'Logo Tee', 1500, 'LT-01');
    await addOrder(page, { customer: '山田 花子', lines: [['Logo Tee（¥1,500）', 2]] });
    await page.keyboard.press('Control+Shift+N');
    const expense = page.getByRole('dialog', { name: '＋ 経費追加' });
    await expense.getByLabel('金額 (円)').fill('12000');
    await expense.getByRole('button', { name: '経費を登録' }).click();
    await expect(expense).toHaveCount(0);
    await dismissToast(page, '経費を登録しました');

    // The page gate's question, met on the first gated screen.
    await page.locator('nav').getByRole('button', { name: '注文', exact: true }).click();
    await checkDialog(page, scheme, 'ページはロックされています', 'page-gate');

    for (const [label, heading] of SCREENS) {
      await openScreen(page, label, heading);
      await expectNoFindings(page, `screen ${label} (${scheme})`);
    }

    await openScreen(page, '商品');
    await page.getByTestId('product-card').filter({ hasText: 'Logo Tee' }).click();
    await expect(page.getByRole('heading', { level: 1 })).toHaveText('Logo Tee');
    await expectNoFindings(page, `product detail (${scheme})`);
    await page.getByRole('button', { name: 'ロットを追加' }).click();
    await checkDialog(page, scheme, '＋ ロットを追加', 'batch');

    // The quick-entry menu, open.
    await page.getByRole('button', { name: 'クイック登録' }).click();
    await expect(page.getByRole('menu')).toBeVisible();
    await animationsEnded(page);
    await expectNoFindings(page, `quick-entry menu (${scheme})`, '[role="menu"]');
    await page.keyboard.press('Escape');

    const quickAdd: [string, string, string][] = [
      ['売上を追加', '＋ 売上追加', 'quick-sale'],
      ['注文を追加', '＋ 注文を追加', 'order'],
      ['経費を追加', '＋ 経費追加', 'expense'],
      ['商品を追加', '＋ 商品追加', 'product'],
    ];
    for (const [item, name, shot] of quickAdd) {
      await openQuickAdd(page, item);
      await checkDialog(page, scheme, name, shot);
    }

    await openScreen(page, '経費');
    await page.getByRole('button', { name: 'カテゴリー管理' }).click();
    await checkDialog(page, scheme, '経費カテゴリー管理', 'expense-categories');

    await openScreen(page, 'ねん出', 'ねん出管理');
    await page.getByRole('button', { name: 'ねん出を記録' }).first().click();
    await checkDialog(page, scheme, 'ねん出を記録', 'draw');

    await openScreen(page, '在庫');
    await page.getByRole('button', { name: '記録', exact: true }).first().click();
    await checkDialog(page, scheme, '＋ 在庫を記録', 'inventory-entry');
  });
}
