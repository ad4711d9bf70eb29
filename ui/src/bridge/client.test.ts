import { afterEach, describe, expect, it, vi } from 'vitest';
import { noReplyMessage, REPLY_TIMEOUT_MS, RequestChannel, type MessagePort } from './client';
import { desktopTransport } from './desktopTransport';

/** A transport whose other end the test plays. */
function fakeTransport() {
  const sent: Array<{ id: number; key: string; cmd: string; args: unknown }> = [];
  let receive: (text: string) => void = () => undefined;
  let closed: (reason: string) => void = () => undefined;
  const port: MessagePort = {
    open(onReceive, onClosed) {
      receive = onReceive;
      closed = onClosed;
      return Promise.resolve('KEY-1234567890123456');
    },
    send: (text) => sent.push(JSON.parse(text)),
  };
  return {
    port,
    sent,
    reply: (message: unknown) => receive(JSON.stringify(message)),
    raw: (text: string) => receive(text),
    close: (reason: string) => closed(reason),
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('RequestChannel', () => {
  it('sends the key with each request and matches replies arriving in any order', async () => {
    const end = fakeTransport();
    const client = new RequestChannel(end.port);
    const first = client.invoke('repository.listProducts', {});
    const second = client.invoke('analytics.periodStats', { period: 'thisMonth' });
    await flush();
    expect(end.sent.map(({ key, cmd, args }) => ({ key, cmd, args }))).toEqual([
      { key: 'KEY-1234567890123456', cmd: 'repository.listProducts', args: {} },
      { key: 'KEY-1234567890123456', cmd: 'analytics.periodStats', args: { period: 'thisMonth' } },
    ]);
    end.reply({ id: end.sent[1].id, ok: true, result: { revenue: 1200 } });
    end.reply({ id: end.sent[0].id, ok: true, result: [] });
    await expect(second).resolves.toEqual({ revenue: 1200 });
    await expect(first).resolves.toEqual([]);
  });

  it('rejects with the error text of a refused command', async () => {
    const end = fakeTransport();
    const client = new RequestChannel(end.port);
    const call = client.invoke('fs.readFile', { path: '/etc/passwd' });
    await flush();
    end.reply({ id: end.sent[0].id, ok: false, error: 'path not allowed: /etc/passwd' });
    await expect(call).rejects.toThrow('path not allowed: /etc/passwd');
  });

  it('hands events to its listeners and ignores unreadable messages', async () => {
    const end = fakeTransport();
    const client = new RequestChannel(end.port);
    const seen: unknown[] = [];
    client.listen((event, data) => event === 'data.changed' && seen.push(data));
    await flush();
    end.raw('not json');
    end.reply({ event: 'data.changed', data: { version: 1 } });
    end.reply({ event: 'sync.status', data: { phase: 'online' } });
    end.reply({ event: 'data.changed', data: { version: 2 } });
    expect(seen).toEqual([{ version: 1 }, { version: 2 }]);
  });

  it('rejects waiting and later calls once the channel has closed', async () => {
    const end = fakeTransport();
    const client = new RequestChannel(end.port);
    const waiting = client.invoke('repository.listOrders', {});
    await flush();
    end.close('session over');
    await expect(waiting).rejects.toThrow('session over');
    await expect(client.invoke('repository.listOrders', {})).rejects.toThrow('session over');
  });
});

describe('a call without reply', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('fails with a message once the reply time has passed, and a late reply changes nothing', async () => {
    vi.useFakeTimers();
    const end = fakeTransport();
    const client = new RequestChannel(end.port);
    const silent = client.invoke('backup.restoreJson', {});
    const answered = client.invoke('repository.listProducts', {});
    const outcome = silent.then(
      () => 'resolved',
      (error: Error) => error.message,
    );
    await vi.advanceTimersByTimeAsync(0);
    end.reply({ id: end.sent[1].id, ok: true, result: [] });
    await expect(answered).resolves.toEqual([]);

    await vi.advanceTimersByTimeAsync(REPLY_TIMEOUT_MS - 1);
    let settled = false;
    void outcome.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(outcome).resolves.toBe(noReplyMessage('backup.restoreJson'));

    end.reply({ id: end.sent[0].id, ok: true, result: 'late' });
    await expect(silent).rejects.toThrow(noReplyMessage('backup.restoreJson'));
  });

  it('is not failed by the timer once its reply has come', async () => {
    vi.useFakeTimers();
    const end = fakeTransport();
    const client = new RequestChannel(end.port);
    const call = client.invoke('export.financeWorkbook', {});
    await vi.advanceTimersByTimeAsync(0);
    const refused = expect(call).rejects.toThrow('保存できませんでした');
    end.reply({ id: end.sent[0].id, ok: false, error: '保存できませんでした' });
    await vi.advanceTimersByTimeAsync(REPLY_TIMEOUT_MS * 2);
    await refused;
  });

  it('fails in the desktop shell too when its bridge never answers', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('window', {
      __VELMORA_BRIDGE__: { invoke: () => new Promise(() => undefined), listen: () => undefined },
    });
    const call = desktopTransport().invoke('repository.createOrder', {});
    const failed = expect(call).rejects.toThrow(noReplyMessage('repository.createOrder'));
    await vi.advanceTimersByTimeAsync(REPLY_TIMEOUT_MS);
    await failed;
  });
});

/** The core's end of either transport: answers the n-th request sent and announces events. */
interface CoreEnd {
  invoke(cmd: string): Promise<unknown>;
  answer(n: number, result: unknown): void;
  emit(event: string, data: unknown): void;
}

async function channelEnd(): Promise<CoreEnd> {
  const end = fakeTransport();
  const client = new RequestChannel(end.port);
  return {
    invoke: (cmd) => client.invoke(cmd, {}),
    answer: (n, result) => end.reply({ id: end.sent[n].id, ok: true, result }),
    emit: (event, data) => end.reply({ event, data }),
  };
}

async function desktopEnd(): Promise<CoreEnd> {
  const replies: Array<(value: unknown) => void> = [];
  const listeners: Array<(event: string, data: unknown) => void> = [];
  vi.stubGlobal('window', {
    __VELMORA_BRIDGE__: {
      invoke: () => new Promise((resolve) => replies.push(resolve)),
      listen: (listener: (event: string, data: unknown) => void) => listeners.push(listener),
    },
  });
  const transport = desktopTransport();
  return {
    invoke: (cmd) => transport.invoke(cmd, {}),
    answer: (n, result) => replies[n](result),
    emit: (event, data) => listeners.forEach((listener) => listener(event, data)),
  };
}

/** What a call has come to so far, without waiting for it. */
function outcomeOf(call: Promise<unknown>) {
  const state: { value?: unknown; error?: string } = {};
  call.then(
    (value) => (state.value = value),
    (error: Error) => (state.error = error.message),
  );
  return state;
}

describe.each([
  ['browser mode', channelEnd],
  ['the desktop shell', desktopEnd],
])('the reply limit in %s measures the core’s silence', (_, connect) => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('waits for a command whose progress keeps coming, and for what queued behind it', async () => {
    vi.useFakeTimers();
    const core = await connect();
    const longWork = outcomeOf(core.invoke('import.shopifyFile'));
    const queued = outcomeOf(core.invoke('repository.createOrder'));
    await vi.advanceTimersByTimeAsync(0);
    // Ten minutes of work, a step of progress every 100 s: never a whole limit without one.
    const stepMs = 100_000;
    expect(stepMs).toBeLessThan(REPLY_TIMEOUT_MS);
    for (let elapsed = stepMs; elapsed <= 600_000; elapsed += stepMs) {
      await vi.advanceTimersByTimeAsync(stepMs);
      core.emit('progress', { task: 'import', done: elapsed, total: 600_000 });
    }
    expect(longWork).toEqual({});
    expect(queued).toEqual({});

    core.answer(0, { orders: 640_000 });
    await vi.advanceTimersByTimeAsync(0);
    expect(longWork).toEqual({ value: { orders: 640_000 } });
    // The reply says the core is taking commands again: the queued call waits a whole limit more.
    await vi.advanceTimersByTimeAsync(REPLY_TIMEOUT_MS - 1);
    core.answer(1, { orderNumber: '#2' });
    await vi.advanceTimersByTimeAsync(0);
    expect(queued).toEqual({ value: { orderNumber: '#2' } });
  });

  it('fails every waiting call once the core has said nothing but other events for the whole limit', async () => {
    vi.useFakeTimers();
    const core = await connect();
    const first = outcomeOf(core.invoke('backup.restoreJsonFile'));
    await vi.advanceTimersByTimeAsync(REPLY_TIMEOUT_MS / 2);
    core.emit('progress', { task: 'restore', done: 1, total: 10 });
    const second = outcomeOf(core.invoke('repository.listProducts'));
    // Status of the cloud sync comes from elsewhere and says nothing of the command.
    core.emit('sync.status', { phase: 'online' });
    await vi.advanceTimersByTimeAsync(REPLY_TIMEOUT_MS - 1);
    expect(first).toEqual({});
    expect(second).toEqual({});
    await vi.advanceTimersByTimeAsync(1);
    expect(first).toEqual({ error: noReplyMessage('backup.restoreJsonFile') });
    expect(second).toEqual({ error: noReplyMessage('repository.listProducts') });
  });

  it('is not revived by progress or a reply that comes after it failed', async () => {
    vi.useFakeTimers();
    const core = await connect();
    const failed = outcomeOf(core.invoke('backup.restoreDb'));
    await vi.advanceTimersByTimeAsync(REPLY_TIMEOUT_MS);
    expect(failed).toEqual({ error: noReplyMessage('backup.restoreDb') });

    core.emit('progress', { task: 'restore', done: 5, total: 10 });
    expect(vi.getTimerCount()).toBe(0);
    core.answer(0, 'late');
    await vi.advanceTimersByTimeAsync(REPLY_TIMEOUT_MS);
    expect(failed).toEqual({ error: noReplyMessage('backup.restoreDb') });
  });
});
