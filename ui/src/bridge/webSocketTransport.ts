import { RequestChannel } from './client';
import type { Transport } from './transport';

const SESSION_CLOSED = 'セッションが終了しました。ページを再読み込みしてください';

/** The last message of a session the server ends (or never starts): why it did. */
const CLOSED_EVENT = 'session.closed';

function reasonOf(data: unknown): string | null {
  const reason = (data as { reason?: unknown } | null)?.reason;
  return typeof reason === 'string' && reason !== '' ? reason : null;
}

/**
 * Browser mode: one WebSocket to the serving program, whose first message hands over the
 * session's key. The session (and its in-memory data) lives as long as the socket; when the
 * server ends it, or has no room to start it, it says why before closing, and every call
 * that fails for it carries that reason.
 */
export function webSocketTransport(url = `ws://${window.location.host}/bridge`): Transport {
  let socket: WebSocket | null = null;
  let reason: string | null = null;
  const channel = new RequestChannel({
    open(receive, closed) {
      return new Promise<string>((resolve, reject) => {
        let ready = false;
        socket = new WebSocket(url);
        socket.onmessage = (message) => {
          const text = String(message.data);
          if (ready) return receive(text);
          const hello = JSON.parse(text) as { event?: string; data?: { key?: unknown } };
          if (hello.event === CLOSED_EVENT) reason = reasonOf(hello.data);
          if (hello.event === 'bridge.ready' && typeof hello.data?.key === 'string') {
            ready = true;
            resolve(hello.data.key);
          }
        };
        socket.onclose = () => {
          const why = reason ?? SESSION_CLOSED;
          if (!ready) reject(new Error(why));
          closed(why);
        };
      });
    },
    send(text) {
      socket!.send(text);
    },
  });
  channel.listen((event, data) => {
    if (event === CLOSED_EVENT) reason = reasonOf(data);
  });
  return {
    invoke: (cmd, args) => channel.invoke(cmd, args),
    listen: (listener) => channel.listen(listener),
  };
}
