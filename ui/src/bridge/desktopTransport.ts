import { ReplyWatch, type EventListener } from './client';
import type { Transport } from './transport';

/** The object the desktop shell installs in its own pages; it holds the per-run key itself. */
export interface ShellBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(listener: EventListener): void;
}

declare global {
  interface Window {
    __VELMORA_BRIDGE__?: ShellBridge;
  }
}

export function shellBridge(): ShellBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__VELMORA_BRIDGE__;
}

/** Inside the desktop shell: its bridge object; refusals arrive as error texts. */
export function desktopTransport(): Transport {
  const shell = shellBridge()!;
  const watch = new ReplyWatch();
  shell.listen((event) => watch.noteEvent(event));
  return {
    invoke: (cmd, args) =>
      watch.within(shell.invoke(cmd, args), cmd).catch((error: unknown) => {
        throw error instanceof Error ? error : new Error(String(error));
      }),
    listen: (listener) => shell.listen(listener),
  };
}
