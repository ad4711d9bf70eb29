import path from 'node:path';
import type { Locator } from '@playwright/test';
import { expect, test } from './fixtures';
import { walkSetupWizard } from './entrySteps';
import { binDir } from './processes';
import { addOrder, addProduct, goTo, showColourScheme } from './screenSteps';

const shots = path.resolve(binDir, '..', 'test-results', 'screenshots');

type Scheme = 'light' | 'dark';
type Look = { background: string; color: string; border?: string };

const ZINC_900 = 'rgb(24, 24, 27)';
const WHITE = 'rgb(255, 255, 255)';
const TRANSPARENT = 'rgba(0, 0, 0, 0)';

// The palette's button looks: the filled main action and the outlined secondary one.
const LOOKS: Record<'default' | 'outline', Record<Scheme, Look>> = {
  default: {
    light: { background: ZINC_900, color: WHITE },
    dark: { background: WHITE, color: ZINC_900 },
  },
  outline: {
    light: { background: TRANSPARENT, color: 'rgb(39, 39, 42)', border: 'rgb(212, 212, 216)' },
    dark: { background: TRANSPARENT, color: 'rgb(228, 228, 231)', border: 'rgb(63, 63, 70)' },
  },
};

// Each screen's header buttons with their look, in the header's order.
const SCREENS: { label: string; gated: boolean; shot: string; buttons: [string, keyof typeof LOOKS][] }[] = [
  {
    label: 'ダッシュボード',
    gated: false,
    shot: 'dashboard',
    buttons: [
      ['Excel', 'outline'],
      ['PDF', 'outline'],
      ['売上追加', 'outline'],
      ['注文を見る', 'default'],
    ],
  },
  {
    label: '売上',
    gated: false,
    shot: 'sales',
    buttons: [
      ['Excel出力', 'outline'],
      ['注文管理へ', 'outline'],
      ['売上追加', 'default'],
    ],
  },
  { label: '注文', gated: true, shot: 'orders', buttons: [['注文を追加', 'default']] },
  {
    label: '経費',
    gated: false,
    shot: 'expenses',
    buttons: [
      ['Excel出力', 'outline'],
      ['カテゴリー管理', 'outline'],
      ['経費追加', 'default'],
    ],
  },
];

async function colours(button: Locator): Promise<Look> {
  return button.evaluate((element) => {
    const style = getComputedStyle(element);
    return { background: style.backgroundColor, color: style.color, border: style.borderTopColor };
  });
}

test('the main and secondary buttons of the dashboard, sales, orders and expenses screens take the palette in both themes', async ({
  page,
}) => {
  test.setTimeout(120_000);
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto('/');
  await walkSetupWizard(page);
  await addProduct(page, 'Logo Tee', 1500, 'LT-01');
  await addOrder(page, { customer: '山田 花子', lines: [['Logo Tee（¥1,500）', 2]] });

  for (const screen of SCREENS) {
    await goTo(page, screen.label, screen.gated);
    for (const scheme of ['light', 'dark'] as const) {
      await showColourScheme(page, scheme);
      const main = page.locator('main');
      for (const [name, look] of screen.buttons) {
        const expected = LOOKS[look][scheme];
        const seen = await colours(main.getByRole('button', { name, exact: true }).first());
        if (!expected.border) delete seen.border;
        expect({ name, ...seen }).toEqual({ name, ...expected });
      }
      const quick = await colours(page.getByRole('button', { name: 'クイック登録' }));
      expect({ background: quick.background, color: quick.color }).toEqual(LOOKS.default[scheme]);
      await page.screenshot({ path: path.join(shots, `theme-${screen.shot}-${scheme}.png`), fullPage: true });
    }
  }
});
