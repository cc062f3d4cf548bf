// Starts the real core in browser mode for tests: the test flavour, a private
// home and data folder, a free port. Data layers are tested through it so
// every call meets the real bridge and the real database.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export interface Core {
  url: string;
  baseUrl: string;
  key: string;
  home: string;
  dataDir: string;
  process: ChildProcess;
  /**
   * The same core once it has started again by itself (an account switch):
   * the restarted program prints its address on the same output.
   */
  restarted(): Promise<Core>;
  /** Ends the core and any process it restarted into. */
  stop(): Promise<void>;
}

const repo = resolve(fileURLToPath(new URL('.', import.meta.url)), '../..');
export const corePath = process.env.VANTORELL_TEST_PROGRAM ?? join(repo, 'build', 'vantorell-test');

export interface StartOptions {
  home?: string;
  env?: Record<string, string>;
  /** A program the core runs under, as `make run` starts it (its arguments first). */
  launcher?: string[];
  /** Another copy of the program to start (one an update may replace). */
  program?: string;
}

let quietReleaseSite: Promise<string> | null = null;

/**
 * A release site on loopback with nothing newer to offer, shared by every core
 * of this test process: the program's own update checks then end as they do
 * on a trader's computer that is up to date, without an error to log. Tests
 * of updates bring their own site.
 */
function upToDateReleaseSite(): Promise<string> {
  quietReleaseSite ??= new Promise((resolve) => {
    const server = createServer((req, res) => {
      if (req.url !== '/releases/latest.json') return void res.writeHead(404).end();
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(req.method === 'HEAD' ? undefined : '{"platforms":{}}');
    });
    // The site must not keep the test process alive once its tests are done.
    server.unref();
    server.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${(server.address() as AddressInfo).port}/releases/latest.json`));
  });
  return quietReleaseSite;
}

export async function startCore(options: StartOptions = {}): Promise<Core> {
  // A home made here is removed again when the core stops; a given one is the
  // caller's (tests that restart the core on the same journal pass it in).
  const ownHome = !options.home;
  const home = options.home ?? mkdtempSync(join(tmpdir(), 'vantorell-ui-'));
  mkdirSync(join(home, '.local', 'share'), { recursive: true });
  const [program, ...args] = [...(options.launcher ?? []), options.program ?? corePath, '--serve', '--port', '0'];
  const child = spawn(program, args, {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, '.local', 'share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      // No test reaches the real release site.
      VANTORELL_RELEASES_URL: await upToDateReleaseSite(),
      ...(options.env ?? {}),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
    // Its own process group, which a core that restarts itself stays in:
    // stopping the group ends the restarted process too.
    detached: true,
  });
  let stderr = '';
  child.stderr!.on('data', (d: Buffer) => (stderr += d.toString()));
  const starts: string[] = [];
  const waiters: Array<() => void> = [];
  createInterface({ input: child.stdout! }).on('line', (line) => {
    if (!line.startsWith('listening on ')) return;
    starts.push(line);
    waiters.splice(0).forEach((w) => w());
  });
  const nextStart = async (index: number): Promise<string> => {
    while (starts.length <= index) await new Promise<void>((w) => waiters.push(w));
    return starts[index];
  };
  const first = await Promise.race([
    nextStart(0),
    new Promise<never>((_, reject) => child.once('exit', (code) => reject(new Error(`core exited with ${code}: ${stderr}`)))),
  ]);
  const stop = () =>
    new Promise<void>((done) => {
      const finish = () => {
        if (ownHome) rmSync(home, { recursive: true, force: true });
        done();
      };
      try {
        process.kill(-child.pid!, 'SIGKILL');
      } catch {
        // The whole group has ended already.
      }
      // A core that already ended, by its own exit or by a signal, fired
      // its exit event already; waiting for another would hang.
      if (child.exitCode !== null || child.signalCode !== null) return finish();
      child.once('exit', finish);
    });
  const coreAt = (line: string, index: number): Core => {
    const match = /^listening on (http:\/\/127\.0\.0\.1:(\d+))\/\?key=([0-9a-f]+)$/.exec(line);
    if (!match) throw new Error(`unexpected first line: ${line}`);
    return {
      url: line.slice('listening on '.length),
      baseUrl: match[1],
      key: match[3],
      home,
      dataDir: join(home, '.local', 'share', 'com.vantorell.journal.test'),
      process: child,
      restarted: async () => coreAt(await nextStart(index + 1), index + 1),
      stop,
    };
  };
  return coreAt(first, 0);
}

/**
 * Changes the journal's file itself, as another program on the computer
 * could: the page cannot change the journal's shape, so a fault a test plants
 * (a trigger that refuses a write, a table gone) arrives this way. The sqlite3
 * shell runs the SQL beside the running core, waiting while the core writes.
 * It closes without a checkpoint: a connection that closes when none of the
 * core's is inside a transaction would otherwise take itself for the last,
 * and remove the write-ahead log and shared memory the core's connections
 * still use.
 */
export function changeJournalFile(core: Core, sql: string): Promise<void> {
  const file = join(core.dataDir, 'vantorell.db');
  const args = ['-bail', '-cmd', '.timeout 60000', '-cmd', '.dbconfig no_ckpt_on_close on', file, sql];
  return new Promise((done, fail) => {
    execFile('sqlite3', args, (error, _out, err) =>
      error ? fail(new Error(`sqlite3 refused ${sql}: ${err}`)) : done(),
    );
  });
}
