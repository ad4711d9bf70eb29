import type { EventListener } from './client';

/** How the page reaches the core: requests answered by a promise, and the core's events. */
export interface Transport {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(listener: EventListener): void;
}
