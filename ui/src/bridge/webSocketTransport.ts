import { RequestChannel } from './client';
import type { Transport } from './transport';

const SESSION_CLOSED = 'セッションが終了しました。ページを再読み込みしてください';

/**
 * Browser mode: one WebSocket to the serving program, whose first message hands over the
 * session's key. The session (and its in-memory data) lives as long as the socket.
 */
export function webSocketTransport(url = `ws://${window.location.host}/bridge`): Transport {
  let socket: WebSocket | null = null;
  const channel = new RequestChannel({
    open(receive, closed) {
      return new Promise<string>((resolve, reject) => {
        let ready = false;
        socket = new WebSocket(url);
        socket.onmessage = (message) => {
          const text = String(message.data);
          if (ready) return receive(text);
          const hello = JSON.parse(text) as { event?: string; data?: { key?: unknown } };
          if (hello.event === 'bridge.ready' && typeof hello.data?.key === 'string') {
            ready = true;
            resolve(hello.data.key);
          }
        };
        socket.onclose = () => {
          if (!ready) reject(new Error(SESSION_CLOSED));
          closed(SESSION_CLOSED);
        };
      });
    },
    send(text) {
      socket!.send(text);
    },
  });
  return {
    invoke: (cmd, args) => channel.invoke(cmd, args),
    listen: (listener) => channel.listen(listener),
  };
}
