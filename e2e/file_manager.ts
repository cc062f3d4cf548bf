// A desktop file manager on a private session bus for the journeys that
// reveal a file in its folder: the core's request arrives over real D-Bus and
// each shown item is recorded. The bus and the stand-in end with the test
// process (the stand-in stops when its standard input closes).
import { spawn } from 'node:child_process';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const repo = resolve(fileURLToPath(new URL('.', import.meta.url)), '..');
const fakePath = process.env.VANTORELL_FAKE_FILE_MANAGER ?? join(repo, 'build', 'vantorell-fake-file-manager');

export interface FileManager {
  /** What a core needs in its environment to reach this file manager. */
  env: Record<string, string>;
  /** Paths shown so far, each as the file manager received it, decoded. */
  shown: string[];
  /** Resolves once the path has been shown. */
  waitForShown(path: string): Promise<void>;
}

export async function startFileManager(): Promise<FileManager> {
  const child = spawn('dbus-run-session', ['--', fakePath], { stdio: ['pipe', 'pipe', 'ignore'] });
  const shown: string[] = [];
  const waiters: Array<() => void> = [];
  const lines = createInterface({ input: child.stdout! });
  const address = await new Promise<string>((ok, fail) => {
    lines.once('line', (line) => ok(line.replace(/^ready /, '')));
    child.once('exit', (c) => fail(new Error(`file manager exited with ${c}`)));
  });
  lines.on('line', (line) => {
    const m = /^ShowItems (file:\/\/.+)$/.exec(line);
    if (!m) return;
    shown.push(fileURLToPath(m[1]));
    waiters.splice(0).forEach((w) => w());
  });
  child.stdin!.on('error', () => {});
  return {
    env: { DBUS_SESSION_BUS_ADDRESS: address },
    shown,
    waitForShown: async (path) => {
      while (!shown.includes(path)) await new Promise<void>((w) => waiters.push(w));
    },
  };
}
