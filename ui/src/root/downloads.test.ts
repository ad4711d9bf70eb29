// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isBrowser, on } from '../bridge';
import { offerDownloads } from './downloads';

vi.mock('../bridge', () => ({ on: vi.fn(() => () => undefined), isBrowser: vi.fn(() => true) }));

interface Click {
  href: string;
  download: string;
  attached: boolean;
  link: HTMLAnchorElement;
}

/** What the page did with each download: the links clicked and the URLs made and released. */
function watchDownloads() {
  const clicks: Click[] = [];
  const made: { url: string; blob: Blob }[] = [];
  const released: string[] = [];
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    clicks.push({ href: this.href, download: this.download, attached: this.isConnected, link: this });
  });
  URL.createObjectURL = vi.fn((blob: Blob) => {
    const url = `blob:velmora/${made.length + 1}`;
    made.push({ url, blob });
    return url;
  });
  URL.revokeObjectURL = vi.fn((url: string) => void released.push(url));
  return { clicks, made, released };
}

/** The handler that `offerDownloads` registered for the "download" event. */
function downloadHandler(): (data: unknown) => void {
  const registered = vi.mocked(on).mock.calls.filter(([event]) => event === 'download');
  expect(registered).toHaveLength(1);
  return registered[0][1];
}

const bytesOf = async (blob: Blob) => Array.from(new Uint8Array(await blob.arrayBuffer()));

beforeEach(() => {
  vi.useFakeTimers();
  vi.mocked(on).mockClear();
  vi.mocked(isBrowser).mockReturnValue(true);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

describe('offerDownloads', () => {
  it('hands the bytes to the browser through a temporary link that is clicked, removed and released 10 s later', async () => {
    const { clicks, made, released } = watchDownloads();
    offerDownloads();
    const bytes = [0x50, 0x4b, 0x03, 0x04, 0x00, 0xff, 0x80, 0x0a];
    const contentType = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
    downloadHandler()({
      fileName: '財務レポート_2026.xlsx',
      contentType,
      base64: Buffer.from(bytes).toString('base64'),
    });

    expect(made).toHaveLength(1);
    expect(made[0].blob.type).toBe(contentType);
    expect(await bytesOf(made[0].blob)).toEqual(bytes);

    expect(clicks).toHaveLength(1);
    expect(clicks[0]).toMatchObject({ href: made[0].url, download: '財務レポート_2026.xlsx', attached: true });
    expect(clicks[0].link.isConnected).toBe(false);
    expect(document.querySelectorAll('a')).toHaveLength(0);

    // The browser may still be reading the bytes: the URL lives on for a while.
    vi.advanceTimersByTime(9_999);
    expect(released).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(released).toEqual([made[0].url]);
  });

  it('releases each of two overlapping downloads 10 s after its own', async () => {
    const { clicks, made, released } = watchDownloads();
    offerDownloads();
    const offer = downloadHandler();
    offer({ fileName: 'a.csv', contentType: 'text/csv', base64: btoa('a,b\n') });
    vi.advanceTimersByTime(4_000);
    offer({ fileName: 'b.pdf', contentType: 'application/pdf', base64: btoa('%PDF') });

    expect(clicks.map(({ href, download }) => [href, download])).toEqual([
      [made[0].url, 'a.csv'],
      [made[1].url, 'b.pdf'],
    ]);
    expect(await bytesOf(made[1].blob)).toEqual(Array.from(new TextEncoder().encode('%PDF')));
    vi.advanceTimersByTime(6_000);
    expect(released).toEqual([made[0].url]);
    vi.advanceTimersByTime(4_000);
    expect(released).toEqual([made[0].url, made[1].url]);
  });

  it('listens for nothing in the desktop shell, which saves files itself', () => {
    vi.mocked(isBrowser).mockReturnValue(false);
    offerDownloads();
    expect(on).not.toHaveBeenCalled();
  });
});
