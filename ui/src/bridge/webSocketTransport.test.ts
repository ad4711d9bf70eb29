import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { webSocketTransport } from './webSocketTransport';

/** The server end of the one socket the transport opens, played by the test. */
class FakeSocket {
  static last: FakeSocket | null = null;
  onmessage: ((message: { data: string }) => void) | null = null;
  onclose: (() => void) | null = null;
  sent: string[] = [];
  constructor(readonly url: string) {
    FakeSocket.last = this;
  }
  send(text: string) {
    this.sent.push(text);
  }
  message(value: unknown) {
    this.onmessage!({ data: JSON.stringify(value) });
  }
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const closedEvent = (reason: string) => ({ data: { reason }, event: 'session.closed' });
const FULL = 'ブラウザーモードで同時に開けるページは16までです。ほかのタブを閉じてから再読み込みしてください';
const BEHIND =
  'このページが受け取っていない応答が上限の256 MBを超えたため、セッションを終了しました。ページを再読み込みしてください';

beforeEach(() => vi.stubGlobal('WebSocket', FakeSocket));
afterEach(() => vi.unstubAllGlobals());

describe('webSocketTransport', () => {
  it('fails the calls of a session that never starts with the reason the server gave', async () => {
    const transport = webSocketTransport('ws://test/bridge');
    const first = transport.invoke('repository.getSettings', {});
    const socket = FakeSocket.last!;
    socket.message(closedEvent(FULL));
    socket.onclose!();
    await expect(first).rejects.toThrow(FULL);
    await expect(transport.invoke('repository.listProducts', {})).rejects.toThrow(FULL);
    expect(socket.sent).toEqual([]);
  });

  it('fails pending and later calls of an ended session with its reason, or a reload hint without one', async () => {
    const cases = [
      { said: BEHIND, told: BEHIND },
      { said: null, told: 'セッションが終了しました。ページを再読み込みしてください' },
    ];
    for (const { said, told } of cases) {
      const transport = webSocketTransport('ws://test/bridge');
      const pending = transport.invoke('database.exportDbSnapshot', {});
      const socket = FakeSocket.last!;
      socket.message({ event: 'bridge.ready', data: { key: 'KEY' } });
      await flush();
      expect(JSON.parse(socket.sent[0])).toMatchObject({ key: 'KEY', cmd: 'database.exportDbSnapshot' });
      if (said !== null) socket.message(closedEvent(said));
      socket.onclose!();
      await expect(pending).rejects.toThrow(told);
      await expect(transport.invoke('repository.listProducts', {})).rejects.toThrow(told);
    }
  });
});
