import { afterEach, describe, expect, it, vi } from 'vitest';
import { useToastStore } from '../app/toastStore';

const call = vi.fn();
vi.mock('../bridge', () => ({ call: (...args: unknown[]) => call(...args) }));

const { runExport } = await import('./exportActions');

const shown = () =>
  useToastStore.getState().toasts.map(({ type, title, description }) => ({ type, title, description }));

describe('runExport', () => {
  afterEach(() => {
    useToastStore.setState({ toasts: [] });
    call.mockReset();
    vi.restoreAllMocks();
  });

  it('passes the arguments and shows the save notification', async () => {
    call.mockResolvedValue({ saved: true, fileName: 'products.csv', error: null });
    await expect(runExport('csv', 'export.reportCsv', { reportType: 'product' })).resolves.toBe(true);
    expect(call).toHaveBeenCalledWith('export.reportCsv', { reportType: 'product' });
    expect(shown()).toEqual([{ type: 'success', title: 'ファイルを保存しました', description: 'products.csv' }]);
  });

  it.each([
    ['pdf', 'PDFの作成に失敗しました'],
    ['excel', 'Excelの作成に失敗しました'],
    ['csv', 'CSVの作成に失敗しました'],
  ] as const)('a %s that cannot be built shows its failure and resolves false', async (kind, title) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    call.mockRejectedValue(new Error('font file could not be read'));
    await expect(runExport(kind, 'export.x', {})).resolves.toBe(false);
    expect(shown()).toEqual([{ type: 'error', title, description: 'font file could not be read' }]);
    expect(logged).toHaveBeenCalledWith(`${kind} generate failed`, 'font file could not be read');
  });

  it('a cancel ends quietly', async () => {
    call.mockResolvedValue({ saved: false, fileName: 'products.csv', error: null });
    await expect(runExport('csv', 'export.reportCsv', {})).resolves.toBe(false);
    expect(shown()).toEqual([]);
  });
});
