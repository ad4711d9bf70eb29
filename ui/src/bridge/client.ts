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

/**
 * How long the page waits while the core says nothing. The core runs one command at a time, so a
 * call may wait behind long work (an import of a large export takes minutes); what is measured is
 * the core's silence, not a command's length. Each reply and each `progress` event restarts the
 * wait of every call still waiting, and only a core silent for this whole limit fails them. Other
 * events do not count: the cloud sync's status, for one, says nothing of the commands.
 */
export const REPLY_TIMEOUT_MS = 120_000;

let replyTimeoutMs = REPLY_TIMEOUT_MS;

/** Browser mode's test hook shortens the limit, so that a test can outlast it. */
export function setReplyTimeout(ms: number): void {
  replyTimeoutMs = ms;
}

export function noReplyMessage(cmd: string): string {
  return `応答がありません（${cmd}）。もう一度お試しください`;
}

/** The calls waiting for the core, each failed once the core has been silent for the reply limit. */
export class ReplyWatch {
  /** Restarts the wait of one call; a call leaves the set when it settles either way. */
  private readonly waiting = new Set<() => void>();

  /** The reply, or a failure naming the command once the core has said nothing for the limit. */
  within<T>(reply: Promise<T>, cmd: string): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const restart = () => {
        clearTimeout(timer);
        timer = setTimeout(() => {
          this.waiting.delete(restart);
          reject(new Error(noReplyMessage(cmd)));
        }, replyTimeoutMs);
      };
      const settle = () => {
        clearTimeout(timer);
        this.waiting.delete(restart);
        this.heard();
      };
      this.waiting.add(restart);
      restart();
      reply.then(
        (value) => {
          settle();
          resolve(value);
        },
        (error: unknown) => {
          settle();
          reject(error);
        },
      );
    });
  }

  /** An event of the core: its progress shows that the command it runs is moving. */
  noteEvent(event: string): void {
    if (event === 'progress') this.heard();
  }

  private heard(): void {
    for (const restart of this.waiting) restart();
  }
}

export class RequestChannel {
  private nextId = 1;
  private readonly pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  private readonly listeners = new Set<EventListener>();
  private connection: Promise<string> | null = null;
  private closedReason: string | null = null;
  private readonly watch = new ReplyWatch();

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
    return this.watch.within(reply, cmd).finally(() => {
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
      this.watch.noteEvent(message.event);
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
