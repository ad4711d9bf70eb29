/**
 * Requests over a message channel: `{id, key, cmd, args}` out, `{id, ok, result | error}` back
 * in any order, `{event, data}` announced by the other end at any time.
 */

/** Carries texts to the other end; `open` resolves with the per-run key once it is connected. */
export interface MessagePort {
  open(receive: (text: string) => void, closed: (reason: string) => void): Promise<string>;
  send(text: string): void;
}

export type EventListener = (event: string, data: unknown) => void;

/** How long a call waits for its reply; generous, as imports and exports of large books take a while. */
export const REPLY_TIMEOUT_MS = 120_000;

export function noReplyMessage(cmd: string): string {
  return `応答がありません（${cmd}）。もう一度お試しください`;
}

/** The reply, or a failure naming the command once it has not come within REPLY_TIMEOUT_MS. */
export function replyWithin<T>(reply: Promise<T>, cmd: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(noReplyMessage(cmd))), REPLY_TIMEOUT_MS);
    reply.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

export class RequestChannel {
  private nextId = 1;
  private readonly pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  private readonly listeners = new Set<EventListener>();
  private connection: Promise<string> | null = null;
  private closedReason: string | null = null;

  constructor(private readonly port: MessagePort) {}

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    let id: number | undefined;
    const reply = this.connect().then(
      (key) =>
        new Promise((resolve, reject) => {
          if (this.closedReason !== null) return reject(new Error(this.closedReason));
          id = this.nextId++;
          this.pending.set(id, { resolve, reject });
          this.port.send(JSON.stringify({ id, key, cmd, args }));
        }),
    );
    // A reply that comes after the call has failed finds nothing waiting and is dropped.
    return replyWithin(reply, cmd).finally(() => {
      if (id !== undefined) this.pending.delete(id);
    });
  }

  listen(listener: EventListener): void {
    this.listeners.add(listener);
    void this.connect().catch(() => undefined);
  }

  private connect(): Promise<string> {
    this.connection ??= this.port.open(
      (text) => this.receive(text),
      (reason) => this.close(reason),
    );
    return this.connection;
  }

  private receive(text: string) {
    let message: { id?: unknown; ok?: boolean; result?: unknown; error?: string; event?: unknown; data?: unknown };
    try {
      message = JSON.parse(text);
    } catch {
      console.error('bridge: unreadable message', text);
      return;
    }
    if (typeof message.event === 'string') {
      for (const listener of this.listeners) listener(message.event, message.data);
      return;
    }
    const call = typeof message.id === 'number' ? this.pending.get(message.id) : undefined;
    if (!call) return;
    this.pending.delete(message.id as number);
    if (message.ok) call.resolve(message.result);
    else call.reject(new Error(message.error ?? 'unknown error'));
  }

  private close(reason: string) {
    this.closedReason = reason;
    for (const call of this.pending.values()) call.reject(new Error(reason));
    this.pending.clear();
  }
}
