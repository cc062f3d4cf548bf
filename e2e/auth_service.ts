// The local sign-in service for the browser journeys: one per test file, on a
// free loopback port, its accounts in memory. It sends no mail; the codes it
// would send are read from its standard error.
import { spawn, type ChildProcess } from 'node:child_process';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const repo = resolve(fileURLToPath(new URL('.', import.meta.url)), '..');
const servicePath = process.env.VANTORELL_AUTH_SERVICE_PROGRAM ?? join(repo, 'build', 'vantorell-auth-service');
export const AUTH_KEY = 'sb_publishable_testKeyForTheLocalService000001';

export interface AuthService {
  url: string;
  /** The latest code mailed to the address, once it has arrived. */
  code(email: string, kind?: 'sign-up' | 'password reset'): Promise<string>;
  /** What a core needs in its environment to use this service. */
  env: Record<string, string>;
}

let running: Promise<AuthService> | undefined;

export function localAuthService(): Promise<AuthService> {
  running ??= start();
  return running;
}

async function start(): Promise<AuthService> {
  // The service ends when this process does and its standard input closes.
  const child: ChildProcess = spawn(
    servicePath,
    ['--port', '0', '--db', ':memory:', '--key', AUTH_KEY, '--until-stdin-closes'],
    { stdio: ['pipe', 'pipe', 'pipe'] },
  );
  const codes = new Map<string, string>();
  const waiters: Array<() => void> = [];
  createInterface({ input: child.stderr! }).on('line', (line) => {
    const m = /e-mail to (\S+): your (sign-up|password reset) code is (\d{6})$/.exec(line);
    if (!m) return;
    codes.set(`${m[2]} ${m[1]}`, m[3]);
    waiters.splice(0).forEach((w) => w());
  });
  const first = await new Promise<string>((ok, fail) => {
    createInterface({ input: child.stdout! }).once('line', ok);
    child.once('exit', (c) => fail(new Error(`sign-in service exited with ${c}`)));
  });
  const url = first.replace(/^listening on /, '');
  return {
    url,
    env: { VANTORELL_AUTH_URL: url, VANTORELL_AUTH_KEY: AUTH_KEY, VANTORELL_SECRET_STORE: 'memory' },
    code: async (email, kind = 'sign-up') => {
      const key = `${kind} ${email}`;
      while (!codes.has(key)) await new Promise<void>((w) => waiters.push(w));
      const code = codes.get(key)!;
      codes.delete(key);
      return code;
    },
  };
}
