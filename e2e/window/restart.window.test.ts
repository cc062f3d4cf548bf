// A journal set to the dark theme at 125 % is shown that way from the
// window's first frame after a restart: the screen never shows the toolkit's
// light background while the page loads. A restart of the running program
// leaves none of the old window's helper processes behind.
import { existsSync, readFileSync, readdirSync, readlinkSync, realpathSync, rmSync } from 'node:fs';
import { afterAll, expect, test } from 'vitest';
import { corePath } from '../../ui/test/core';
import { closeWindow, watchScreen } from './desktop';
import { journalHome, keepScreenshot, openWindow, storeSettings } from './window';

const home = journalHome();
afterAll(() => rmSync(home, { recursive: true, force: true }));

const luminance = (line: string) => {
  const [, r, g, b] = line.split(' ').map(Number);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};

test('the stored dark theme and zoom are in effect from the first frame after a restart', async () => {
  const first = await openWindow({ home });
  await first.session.waitFor(`document.querySelector('button[type=submit]')`);
  await storeSettings(first.session, { theme: 'dark', ui_zoom: '1.25' });

  // Watching a part of the screen the window covers, and its top left
  // corner, where the start screen drawn without its style sheet would put
  // the logo at its own size (styled, the corner is plain). Only what shows
  // once the old window has left the screen (its empty root is black) counts.
  const screen = await watchScreen(600, 400, 32, 32);
  const corner = await watchScreen(14, 14, 32, 50);
  await first.close();
  const black = (lines: string[]) => lines.length > 0 && lines[lines.length - 1].endsWith(' 0 0 0');
  await expect.poll(() => black(screen.lines) && black(corner.lines), { timeout: 30_000 }).toBe(true);
  const from = { screen: screen.lines.length - 1, corner: corner.lines.length - 1 };
  const second = await openWindow({ home });
  try {
    const look = await second.session.waitFor<{ theme: string; width: number }>(
      `document.documentElement.dataset.theme && { theme: document.documentElement.dataset.theme, width: window.innerWidth }`,
    );
    expect(look).toEqual({ theme: 'dark', width: 1440 / 1.25 });
    await second.session.waitFor(`document.querySelector('button[type=submit]') && document.fonts.status === 'loaded'`);
    await keepScreenshot(second.session, 'restart-dark');
  } finally {
    await screen.stop();
    await corner.stop();
    await second.close();
  }
  // Before the window the screen shows its empty pattern; from the first
  // frame on, only the dark page.
  const seen = screen.lines.slice(from.screen);
  const light = seen.filter((line) => luminance(line) > 200);
  expect(light).toEqual([]);
  expect(seen.some((line) => luminance(line) < 40)).toBe(true);
  // Once the window shows, the corner holds only the dark grounds of the
  // start screen and of the sign-in page beside it, never a candle of the logo.
  const inCorner = corner.lines.slice(from.corner);
  const shown = inCorner.findIndex((line) => nearAny(line, DARK_GROUNDS));
  expect(shown).toBeGreaterThanOrEqual(0);
  expect(inCorner.slice(shown).filter((line) => !nearAny(line, DARK_GROUNDS))).toEqual([]);
});

// The dark theme's page and side-panel grounds (--bg-app, --bg-sidebar).
const DARK_GROUNDS = [
  [11, 14, 20],
  [19, 23, 34],
];
/** Whether a reported mean colour ("<ms> <r> <g> <b>") is within a few steps of one of `colours`. */
function nearAny(line: string, colours: number[][]): boolean {
  const [, ...rgb] = line.split(' ').map(Number);
  return colours.some((c) => c.every((v, i) => Math.abs(v - rgb[i]) <= 6));
}

/** The program started in `home`: the process running the test program with that home. */
function programIn(home: string): number {
  const program = realpathSync(corePath);
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== program) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) return Number(entry);
    } catch {
      // Ended meanwhile, or not ours to read.
    }
  }
  throw new Error(`no program runs in ${home}`);
}

/** The processes `pid` started and has not waited for, ended ones too. */
function childrenOf(pid: number): number[] {
  const found: number[] = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    let text = '';
    try {
      text = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
    } catch {
      // The thread ended between the listing and the read: it has no children to name.
      continue;
    }
    if (text) found.push(...text.split(/\s+/).map(Number));
  }
  return found;
}

test('a restart leaves none of the old window’s helper processes behind', async () => {
  const win = await openWindow();
  try {
    await win.session.waitFor(`document.querySelector('button[type=submit]')`);
    const pid = programIn(win.home);
    const before = childrenOf(pid);
    expect(before.length).toBeGreaterThan(0);

    // The page asks for the restart as the local-data screens do; no answer
    // comes. The driver may lose this script's own answer as the program it
    // drives is replaced; the restart shows in the processes below.
    await win.session
      .execute(`
      setTimeout(() => fetch('/ipc/local_data_restart', {
        method: 'POST',
        headers: { 'X-Invoke-Key': sessionStorage.getItem('vantorell.invokeKey'), 'Content-Type': 'application/json' },
        body: '{}',
      }).catch(() => undefined));
      return true;`)
      .catch(() => undefined);
    // The restarted program is up once its own window has started helpers.
    const deadline = Date.now() + 30000;
    while (!childrenOf(pid).some((child) => !before.includes(child))) {
      if (Date.now() > deadline) throw new Error(`the program did not open its window again\n${win.log()}`);
      await new Promise((r) => setTimeout(r, 50));
    }
    expect(programIn(win.home)).toBe(pid);
    expect(childrenOf(pid).filter((child) => before.includes(child))).toEqual([]);
  } finally {
    await win.close();
  }
});

/** Whether the process has ended (gone, or ended and not yet waited for by its parent). */
function ended(pid: number): boolean {
  if (!existsSync(`/proc/${pid}`)) return true;
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').startsWith('Z');
  } catch {
    return true;
  }
}

// In the page: a write that runs to its time limit holds a restart; once the
// restart has begun (another call is refused) the page's version is still
// answered. Replies app_info's status.
const HOLD_A_RESTART = `
  const done = arguments[0];
  const call = (cmd, args) => fetch('/ipc/' + encodeURIComponent(cmd), {
    method: 'POST',
    headers: { 'X-Invoke-Key': sessionStorage.getItem('vantorell.invokeKey'), 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  (async () => {
    const db = await (await call('plugin:sql|load', { db: 'sqlite:vantorell.db' })).json();
    call('plugin:sql|execute', {
      db,
      query: "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) INSERT INTO tags (name) SELECT 'never' FROM c WHERE x < 0",
      values: [],
    });
    // Under way once another write finds the journal locked.
    for (;;) {
      const other = await call('plugin:sql|execute', {
        db,
        query: "INSERT INTO settings (key, value) VALUES ('probe', '1') ON CONFLICT (key) DO UPDATE SET value = excluded.value",
        values: [],
      });
      if (!other.ok && /locked|busy/i.test(await other.text())) break;
    }
    call('local_data_restart', {}).catch(() => undefined);
    while ((await call('support_system', {})).status !== 503) {}
    done((await call('app_info', {})).status);
  })().catch((e) => done(String(e)));`;

test('closing the window while a restart waits ends the program, and no window opens again', async () => {
  const win = await openWindow({ env: { VANTORELL_SQL_TIME_LIMIT_MS: '30000' } });
  let pid = 0;
  try {
    await win.session.waitFor(`document.querySelector('button[type=submit]')`);
    pid = programIn(win.home);
    expect(await win.session.executeAsync(HOLD_A_RESTART)).toBe(200);
    await keepScreenshot(win.session, 'restart-waiting');

    expect(await closeWindow('Vantorell')).toBe(true);
    // Once the write is through the program ends; a program started again
    // in its place would keep the process (and open a window).
    await expect.poll(() => ended(pid), { timeout: 60_000, interval: 100 }).toBe(true);
  } finally {
    await win.close().catch(() => undefined);
  }
});

// The window's page names its journal with every call as the browser's does:
// a call naming another journal is refused there too.
test('a call naming another journal than the open one is refused in the window', async () => {
  const win = await openWindow();
  try {
    await win.session.waitFor(`document.querySelector('button[type=submit]')`);
    const statuses = await win.session.executeAsync<number[] | string>(`
      const done = arguments[0];
      const journal = document.querySelector('meta[name="vantorell-journal"]').content;
      const call = (named) => fetch('/ipc/app_info', {
        method: 'POST',
        headers: {
          'X-Invoke-Key': sessionStorage.getItem('vantorell.invokeKey'),
          'Content-Type': 'application/json',
          'X-Journal': named,
        },
        body: '{}',
      }).then((r) => r.status + (r.headers.get('X-Journal-Changed') ? ' changed' : ''));
      Promise.all([call(journal), call('0'.repeat(journal.length))]).then(done, (e) => done(String(e)));`);
    expect(statuses).toEqual(['200', '409 changed']);
  } finally {
    await win.close();
  }
});
