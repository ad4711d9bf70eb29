import type { Page, WebSocketRoute } from '@playwright/test';

/** A reply of the bridge: the command's result, or its error text. */
export type BridgeReply = { ok: true; result: unknown } | { ok: false; error: string };

export interface BridgeSession {
  /** Runs one command; resolves with the reply, a refusal included. */
  send(cmd: string, args?: Record<string, unknown>): Promise<BridgeReply>;
  /** Runs one command; resolves with its result and rejects with its error text. */
  call<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
}

function resultOf<T>(cmd: string, reply: BridgeReply): T {
  if (!reply.ok) throw new Error(`${cmd}: ${reply.error}`);
  return reply.result as T;
}

let socketCount = 0;

/**
 * Opens a bridge socket of its own from the page (so with the page's origin): a session of its
 * own, with its own database, apart from the one the page's application uses.
 */
export async function openBridgeSocket(page: Page): Promise<BridgeSession> {
  const name = `e2e-socket-${++socketCount}`;
  await page.evaluate(
    (name) =>
      new Promise<void>((resolve, reject) => {
        const socket = new WebSocket(`ws://${location.host}/bridge`);
        const pending = new Map<string, (reply: unknown) => void>();
        const sockets = ((window as any).__e2eSockets ??= {});
        socket.onerror = () => reject(new Error('the bridge socket failed'));
        socket.onmessage = (message) => {
          const data = JSON.parse(String(message.data));
          if (data.event === 'bridge.ready') {
            sockets[name] = { socket, key: data.data.key, pending, next: 0 };
            resolve();
          } else if (typeof data.id === 'string') {
            pending.get(data.id)?.(data);
            pending.delete(data.id);
          }
        };
      }),
    name,
  );
  const send = (cmd: string, args: Record<string, unknown> = {}) =>
    page.evaluate(
      ({ name, cmd, args }) =>
        new Promise<BridgeReply>((resolve) => {
          const session = (window as any).__e2eSockets[name];
          const id = `r${++session.next}`;
          session.pending.set(id, resolve);
          session.socket.send(JSON.stringify({ id, key: session.key, cmd, args }));
        }),
      { name, cmd, args },
    );
  return { send, call: async (cmd, args) => resultOf(cmd, await send(cmd, args)) };
}

export interface PageSession extends BridgeSession {
  /** Hands the held first message to the page, which then starts its boot. */
  release(): Promise<void>;
}

/**
 * Routes the page's own bridge socket through the test, so that the test can run commands in the
 * page's own session (same key, same database) beside the application. Replies to the test's
 * requests are not passed on to the page. With `hold`, the session's first message waits for
 * `release()`, so that the test can write before the page boots. Call before the page loads.
 */
export async function tapPageSession(page: Page, { hold = false } = {}): Promise<PageSession> {
  // The latest connection of the page: a reload opens a new one (a new session).
  let connection: Promise<{ route: WebSocketRoute; server: WebSocketRoute; key: string }> | undefined;
  let connected!: (value: { route: WebSocketRoute; server: WebSocketRoute; key: string }) => void;
  let settled = false;
  const expectConnection = () => {
    settled = false;
    connection = new Promise((resolve) => (connected = resolve));
  };
  expectConnection();
  let held: string | undefined;
  let released = !hold;
  let next = 0;
  const pending = new Map<string, (reply: BridgeReply) => void>();

  await page.routeWebSocket(/\/bridge$/, (route) => {
    if (settled) expectConnection();
    const server = route.connectToServer();
    server.onMessage((message) => {
      const data = JSON.parse(String(message));
      if (typeof data.id === 'string' && pending.has(data.id)) {
        pending.get(data.id)!(data);
        pending.delete(data.id);
        return;
      }
      if (data.event === 'bridge.ready') {
        connected({ route, server, key: data.data.key });
        settled = true;
        if (!released) {
          held = String(message);
          return;
        }
      }
      route.send(message);
    });
  });

  const send = async (cmd: string, args: Record<string, unknown> = {}) => {
    const { server, key } = await connection!;
    const id = `e2e-${++next}`;
    const reply = new Promise<BridgeReply>((resolve) => pending.set(id, resolve));
    server.send(JSON.stringify({ id, key, cmd, args }));
    return reply;
  };
  return {
    send,
    call: async (cmd, args) => resultOf(cmd, await send(cmd, args)),
    async release() {
      released = true;
      const { route } = await connection!;
      if (held !== undefined) route.send(held);
      held = undefined;
    },
  };
}
