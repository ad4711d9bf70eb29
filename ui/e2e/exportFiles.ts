import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from '@playwright/test';
import { test } from './fixtures';

const here = path.dirname(fileURLToPath(import.meta.url));
const reader = path.resolve(here, '../../tests/core/reports/export_reader.py');

/** Clicks the button and answers the download's suggested name and the file saved from it. */
export async function download(page: Page, button: string, saveAs: string) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: button }).click()]);
  const target = test.info().outputPath(saveAs);
  await file.saveAs(target);
  return { name: file.suggestedFilename(), path: target };
}

/** The export file as the independent reader sees it. */
export function readExport(kind: 'xlsx' | 'csv', file: string) {
  return JSON.parse(execFileSync('/usr/bin/python3', [reader, kind, file], { encoding: 'utf8' }));
}
