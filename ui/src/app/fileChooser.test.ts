// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { call, isBrowser } from '../bridge';
import { base64FromBytes, bytesFromBase64 } from '../bridge/base64';
import { noteMockOpenPath, withChosenFile } from './fileChooser';

vi.mock('../bridge', () => ({ call: vi.fn(async () => '/mock/picked/x'), isBrowser: vi.fn(() => true) }));

/** The file inputs the page clicked, each with its accept list and whether it was in the page. */
function watchChoosers() {
  const opened: { input: HTMLInputElement; accept: string; attached: boolean }[] = [];
  vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(function (this: HTMLInputElement) {
    opened.push({ input: this, accept: this.accept, attached: this.isConnected });
  });
  return opened;
}

/** What the browser does when the user picks files (none for an emptied choice). */
function pick(input: HTMLInputElement, files: File[]) {
  Object.defineProperty(input, 'files', { value: files });
  input.dispatchEvent(new Event('change'));
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  vi.mocked(call).mockClear();
  vi.mocked(isBrowser).mockReturnValue(true);
  noteMockOpenPath(null);
});

afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

describe('withChosenFile in browser mode', () => {
  it('hands the picked bytes to the session first, then runs the command, whose answer it returns', async () => {
    const opened = watchChoosers();
    const steps: string[] = [];
    vi.mocked(call).mockImplementation(async (cmd) => void steps.push(cmd));
    const command = vi.fn(async () => {
      steps.push('command');
      return 'answer';
    });

    const result = withChosenFile('.csv', command);
    expect(opened).toHaveLength(1);
    expect(opened[0]).toMatchObject({ accept: '.csv', attached: true });
    expect(opened[0].input.type).toBe('file');
    const bytes = new Uint8Array([0xef, 0xbb, 0xbf, 0x4e, 0x61, 0x6d, 0x65, 0x00, 0xff]);
    pick(opened[0].input, [new File([bytes], '注文 2026.csv', { type: 'text/csv' })]);

    await expect(result).resolves.toBe('answer');
    expect(steps).toEqual(['session.keepPickedFile', 'command']);
    const [, args] = vi.mocked(call).mock.calls[0];
    expect(args).toEqual({ fileName: '注文 2026.csv', base64: base64FromBytes(bytes) });
    expect(Array.from(bytesFromBase64((args as { base64: string }).base64))).toEqual(Array.from(bytes));
    expect(opened[0].input.isConnected).toBe(false);
  });

  it.each([
    ['the chooser reports a cancel', (input: HTMLInputElement) => input.dispatchEvent(new Event('cancel'))],
    ['the choice is emptied', (input: HTMLInputElement) => pick(input, [])],
  ])('answers null and runs nothing when %s', async (_, close) => {
    const opened = watchChoosers();
    const command = vi.fn(async () => 'answer');
    const result = withChosenFile('.json', command);
    close(opened[0].input);

    await expect(result).resolves.toBeNull();
    await settled();
    expect(command).not.toHaveBeenCalled();
    expect(call).not.toHaveBeenCalled();
    expect(document.querySelectorAll('input')).toHaveLength(0);
  });

  it('leaves the dialog to the core while the test hook has set an open path', async () => {
    const opened = watchChoosers();
    noteMockOpenPath('/mock/in/orders.csv');
    await expect(withChosenFile('.csv', async () => 'mocked')).resolves.toBe('mocked');
    expect(opened).toHaveLength(0);

    noteMockOpenPath(null);
    void withChosenFile('.csv', async () => 'chosen');
    expect(opened).toHaveLength(1);
  });

  it('a failed hand-over rejects without running the command', async () => {
    const opened = watchChoosers();
    vi.mocked(call).mockRejectedValue(
      new Error('ブラウザーモードの1つのページで扱えるのは、データ・要求・ファイルを合わせて256 MBまでです'),
    );
    const command = vi.fn(async () => 'answer');
    const result = withChosenFile('.csv', command);
    pick(opened[0].input, [new File(['x'], 'big.csv')]);
    await expect(result).rejects.toThrow('256 MBまでです');
    expect(command).not.toHaveBeenCalled();
  });
});

describe('withChosenFile in the desktop shell', () => {
  it('runs the command, whose own dialog picks the file', async () => {
    vi.mocked(isBrowser).mockReturnValue(false);
    const opened = watchChoosers();
    await expect(withChosenFile('.csv', async () => '/home/u/orders.csv')).resolves.toBe('/home/u/orders.csv');
    expect(opened).toHaveLength(0);
    expect(call).not.toHaveBeenCalled();
  });
});

describe('base64FromBytes', () => {
  it('writes every byte value, across the slices it works in', () => {
    const bytes = new Uint8Array(0x8000 * 2 + 7).map((_, i) => (i * 7 + (i >> 8)) & 0xff);
    expect(Buffer.from(base64FromBytes(bytes), 'base64').equals(Buffer.from(bytes))).toBe(true);
    expect(base64FromBytes(new Uint8Array())).toBe('');
  });
});
