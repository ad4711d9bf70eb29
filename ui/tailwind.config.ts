import type { Config } from 'tailwindcss';

// The application's palette replaces Tailwind's own: only these shades exist.
const palette = {
  zinc: {
    50: '#fafafa',
    100: '#f4f4f5',
    200: '#e4e4e7',
    300: '#d4d4d8',
    400: '#9f9fa9',
    500: '#71717b',
    600: '#52525c',
    700: '#3f3f46',
    800: '#27272a',
    900: '#18181b',
    950: '#09090b',
  },
  emerald: {
    50: '#ecfdf5',
    100: '#d0fae5',
    200: '#a4f4cf',
    300: '#5ee9b5',
    400: '#00d492',
    500: '#00bc7d',
    600: '#009966',
    700: '#007a55',
    900: '#004f3b',
    950: '#002c22',
  },
  red: {
    50: '#fef2f2',
    200: '#ffc9c9',
    400: '#ff6467',
    500: '#fb2c36',
    600: '#e7000b',
    700: '#c10007',
    900: '#82181a',
    950: '#460809',
  },
  orange: {
    50: '#fff7ed',
    400: '#ff8904',
    500: '#ff6900',
    600: '#f54900',
    700: '#ca3500',
    950: '#441306',
  },
  amber: { 100: '#fef3c6', 300: '#ffd230', 400: '#ffb900', 700: '#bb4d00', 900: '#7b3306' },
};

export default {
  content: ['./index.html', './src/**/*.{ts,tsx}'],
  darkMode: 'class',
  theme: {
    colors: {
      transparent: 'transparent',
      current: 'currentColor',
      white: '#ffffff',
      black: '#000000',
      ...palette,
    },
    extend: {
      fontFamily: {
        sans: [
          '-apple-system',
          'BlinkMacSystemFont',
          '"SF Pro Display"',
          '"SF Pro Text"',
          '"Hiragino Sans"',
          '"Noto Sans JP"',
          '"Segoe UI"',
          '"Yu Gothic UI"',
          'sans-serif',
        ],
        mono: ['"SF Mono"', '"Menlo"', '"Consolas"', 'monospace'],
      },
      // Entry animations: steps of the setup wizard, dialog overlays, and pop-ups (dialogs,
      // notifications, the quick-entry menu).
      keyframes: {
        'fade-in': { from: { opacity: '0', transform: 'translateY(4px)' }, to: { opacity: '1', transform: 'none' } },
        'overlay-in': { from: { opacity: '0' }, to: { opacity: '1' } },
        'pop-in': { from: { opacity: '0', transform: 'scale(0.97)' }, to: { opacity: '1', transform: 'none' } },
      },
      animation: {
        'fade-in': 'fade-in 0.18s ease-out',
        'overlay-in': 'overlay-in 0.15s ease-out',
        'pop-in': 'pop-in 0.15s ease-out',
      },
    },
  },
  plugins: [],
} satisfies Config;
