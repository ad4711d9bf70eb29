import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// QtWebEngine 6.4 runs Chromium 102: syntax and CSS are lowered for it.
export default defineConfig({
  plugins: [react()],
  build: {
    target: 'chrome102',
    cssTarget: 'chrome102',
    assetsDir: 'assets',
    // A script of ASCII alone is decoded by the web view straight into one-byte text: over a
    // reload that missed the web view's memory cache, that is about 10 ms less for the page.
    rolldownOptions: { output: { charset: 'ascii' } },
  },
  // The vocabulary tables are shared with the core and live beside its sources.
  server: {
    fs: { allow: ['.', '../src/core/data/vocabulary.json'] },
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    setupFiles: ['src/testSetup.ts'],
    // A guard against a hang, not a bound on speed: a busy machine must not fail a test.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
