// The rest of the desktop on the window's X display, through a small GTK
// program of the tests: what other programs put on the clipboard or read
// from it, and what the screen shows.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const repo = resolve(fileURLToPath(new URL('.', import.meta.url)), '../..');
const probePath = process.env.VANTORELL_DESKTOP_PROBE ?? join(repo, 'build', 'vantorell-desktop-probe');

export interface Running {
  /** Lines printed after "ready". */
  lines: string[];
  stop(): Promise<void>;
}

async function start(args: string[]): Promise<Running> {
  const child: ChildProcess = spawn(probePath, args, { stdio: ['pipe', 'pipe', 'pipe'] });
  const lines: string[] = [];
  let err = '';
  child.stderr!.on('data', (d: Buffer) => (err += d.toString()));
  await new Promise<void>((ready, fail) => {
    createInterface({ input: child.stdout! }).on('line', (line) => {
      if (line === 'ready') ready();
      else lines.push(line);
    });
    child.once('exit', (code) => fail(new Error(`desktop probe ${args[0]} exited with ${code}: ${err}`)));
  });
  return {
    lines,
    stop: () =>
      new Promise<void>((done) => {
        if (child.exitCode !== null) return done();
        child.once('exit', () => done());
        child.stdin!.end();
      }),
  };
}

/** An image on the clipboard, as an image viewer copies one; held until stopped. */
export const copyImage = (png: string) => start(['copy-image', png]);

/** A file's bytes on the clipboard as they are, offered as `type` only; held until stopped. */
export const copyBytes = (type: string, file: string) => start(['copy-bytes', type, file]);

/** Files on the clipboard, as a file manager copies them; held until stopped. */
export const copyFiles = (...paths: string[]) => start(['copy-files', ...paths]);

/** The clipboard's text now. */
export async function clipboardText(): Promise<string> {
  const { stdout } = await promisify(execFile)(probePath, ['paste-text']);
  return stdout;
}

/** Reports the mean colour of a part of the screen whenever it changes ("<ms> <r> <g> <b>"). */
export const watchScreen = (x: number, y: number, w: number, h: number) => start(['watch', String(x), String(y), String(w), String(h)]);

/** Asks the top-level windows of that title to close, as a window manager's close button does; false when none was found. */
export async function closeWindow(title: string): Promise<boolean> {
  try {
    await promisify(execFile)(probePath, ['close-window', title]);
    return true;
  } catch {
    return false;
  }
}
