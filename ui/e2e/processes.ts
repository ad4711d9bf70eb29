import { spawn, type ChildProcess } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const buildDir = process.env.VELMORA_BUILD_DIR ?? path.resolve(here, '../../build');
export const binDir = path.join(buildDir, 'bin');
export const repoDir = path.resolve(here, '../..');

/** A free TCP port on the loopback address. */
export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as net.AddressInfo;
      server.close(() => resolve(port));
    });
  });
}

/** A child process whose output is kept for error messages and which is always stopped. */
export class Child {
  readonly process: ChildProcess;
  output = '';

  /** `keepInput`: the child gets a standard input that stays open until it is stopped. */
  constructor(program: string, args: string[], env: NodeJS.ProcessEnv, keepInput = false) {
    this.process = spawn(program, args, { env, stdio: [keepInput ? 'pipe' : 'ignore', 'pipe', 'pipe'] });
    this.process.stdout!.on('data', (chunk) => (this.output += chunk));
    this.process.stderr!.on('data', (chunk) => (this.output += chunk));
  }

  /** Resolves with the first match of `pattern` in the output. */
  async waitFor(pattern: RegExp, timeoutMs = 30_000): Promise<RegExpMatchArray> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const match = this.output.match(pattern);
      if (match) return match;
      if (this.process.exitCode !== null) throw new Error(`process exited early:\n${this.output}`);
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${pattern}:\n${this.output}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  async stop(): Promise<void> {
    if (this.process.exitCode !== null || this.process.signalCode !== null) return;
    const exited = new Promise((r) => this.process.once('exit', r));
    this.process.kill('SIGTERM');
    const timer = setTimeout(() => this.process.kill('SIGKILL'), 5_000);
    await exited;
    clearTimeout(timer);
  }
}

/** Polls a URL until it answers (any status). */
export async function waitForHttp(url: string, child: Child, timeoutMs = 30_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      await fetch(url);
      return;
    } catch {
      if (child.process.exitCode !== null) throw new Error(`process exited early:\n${child.output}`);
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${url}:\n${child.output}`);
      await new Promise((r) => setTimeout(r, 200));
    }
  }
}
