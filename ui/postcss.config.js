// Tailwind declares its ~50 "--tw-*" defaults on every element. Inside an SVG drawing (a chart's
// bars, ticks and slices) no utility reads them and they inherit from the drawing anyway, so the
// rule leaves those elements out: a chart that adds hundreds of elements costs far less style work.
const svgContentsInherit = {
  postcssPlugin: 'velmora-svg-contents-inherit-tailwind-defaults',
  Rule(rule) {
    if (
      rule.selector === '*, ::before, ::after' &&
      rule.some((node) => node.type === 'decl' && node.prop.startsWith('--tw-'))
    ) {
      rule.selector = ':where(:not(svg *)), ::before, ::after';
    }
  },
};

export default {
  plugins: [(await import('tailwindcss')).default(), svgContentsInherit, (await import('autoprefixer')).default()],
};
