import postcss from 'postcss';
import { expect, it } from 'vitest';
import config from '../postcss.config.js';

it("keeps Tailwind's variable defaults off the contents of SVG drawings, and only those", async () => {
  const { css } = await postcss(config.plugins).process('@tailwind base;', { from: 'src/index.css' });
  const defaults = css.match(/^([^{}\n]+)\{\s*--tw-border-spacing-x: 0;/m)?.[1].trim();
  expect(defaults).toBe(':where(:not(svg *)), ::before, ::after');
  expect(css).toMatch(/^::backdrop \{\s*--tw-border-spacing-x: 0;/m);
});
