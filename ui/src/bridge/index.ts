import { desktopTransport, shellBridge } from './desktopTransport';
import type { Transport } from './transport';
import { webSocketTransport } from './webSocketTransport';

/** True when the page runs inside the desktop shell (its bridge object is present). */
export function isDesktopShell(): boolean {
  return shellBridge() !== undefined;
}

/** True in an ordinary browser: a window without the shell's bridge object. */
export function isBrowser(): boolean {
  return typeof window !== 'undefined' && !isDesktopShell();
}

let transport: Transport | null = null;
const handlers = new Map<string, Set<(data: unknown) => void>>();

function connect(): Transport {
  if (!transport) {
    transport = isDesktopShell() ? desktopTransport() : webSocketTransport();
    transport.listen((event, data) => handlers.get(event)?.forEach((handler) => handler(data)));
  }
  return transport;
}

/** Runs one command of the core (or a service of the shell); rejects with its error text. */
export function call<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return connect().invoke(cmd, args) as Promise<T>;
}

/** Listens to an event of the core; answers the function that stops listening. */
export function on(event: string, handler: (data: unknown) => void): () => void {
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  set.add(handler);
  connect();
  return () => set!.delete(handler);
}
