import type { Page } from '@playwright/test';

/** One bridge session of browser mode, opened from the page: its own core over a fresh database. */
export interface BridgeSession {
  /** Runs an application command; resolves to its result, rejects with the core's error text. */
  call<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
}

type Reply = { ok: true; result: unknown } | { ok: false; error: string };

declare global {
  interface Window {
    __E2E_BRIDGE_SESSION__?: { call(cmd: string, args: Record<string, unknown>): Promise<Reply> };
  }
}

/**
 * Opens a WebSocket to the page's own server at /bridge, waits for its "bridge.ready" key and
 * keeps the socket on the page; each call sends {id, key, cmd, args} and awaits the reply of that id.
 */
export async function openBridgeSession(page: Page): Promise<BridgeSession> {
  await page.evaluate(
    () =>
      new Promise<void>((resolve, reject) => {
        const socket = new WebSocket(`ws://${location.host}/bridge`);
        const pending = new Map<number, (reply: Reply) => void>();
        let key = '';
        let nextId = 1;
        socket.onmessage = (message) => {
          const data = JSON.parse(String(message.data));
          if (data.event === 'bridge.ready') {
            key = data.data.key;
            resolve();
          } else if (typeof data.id === 'number') {
            pending.get(data.id)?.(data);
            pending.delete(data.id);
          }
        };
        socket.onerror = () => reject(new Error('the bridge socket failed'));
        window.__E2E_BRIDGE_SESSION__ = {
          call: (cmd, args) =>
            new Promise<Reply>((done) => {
              const id = nextId++;
              pending.set(id, done);
              socket.send(JSON.stringify({ id, key, cmd, args }));
            }),
        };
      }),
  );
  return {
    async call<T>(cmd: string, args: Record<string, unknown> = {}) {
      const reply = await page.evaluate(([c, a]) => window.__E2E_BRIDGE_SESSION__!.call(c, a), [cmd, args] as const);
      if (!reply.ok) throw new Error(reply.error);
      return reply.result as T;
    },
  };
}
