import { afterEach, describe, expect, it, vi } from 'vitest';
import { useToastStore } from '../app/toastStore';
import { reportSaveOutcome } from './saveOutcome';

const shown = () =>
  useToastStore.getState().toasts.map(({ type, title, description }) => ({ type, title, description }));

describe('reportSaveOutcome', () => {
  afterEach(() => {
    useToastStore.setState({ toasts: [] });
    vi.restoreAllMocks();
  });

  it.each([
    {
      outcome: { saved: true, fileName: 'products.csv', error: null },
      result: true,
      toasts: [{ type: 'success', title: 'ファイルを保存しました', description: 'products.csv' }],
    },
    { outcome: { saved: false, fileName: 'products.csv', error: null }, result: false, toasts: [] },
    {
      outcome: { saved: false, fileName: 'products.csv', error: 'disk full' },
      result: false,
      toasts: [{ type: 'error', title: 'ファイルの保存に失敗しました', description: 'disk full' }],
    },
  ])('saved $outcome.saved, error $outcome.error', ({ outcome, result, toasts }) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(reportSaveOutcome(outcome)).toBe(result);
    expect(shown()).toEqual(toasts);
  });
});
