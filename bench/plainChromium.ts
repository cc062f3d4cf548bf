// A Chromium page that no test tool watches, for the benches' timed runs.
//
// Playwright follows every request of its pages through DevTools' network
// domain, which has the page hand a copy of each request body to DevTools:
// measured here, a 50 KB body costs the page about twice as long to send as
// in a browser nobody watches, and a 200 KB one about four times. A trader's
// browser carries no such cost, so a figure about sending large bodies (a
// candle import, a long reply stored) is taken in this browser instead. It
// speaks the DevTools protocol over a pipe and only ever runs script, sets a
// file input and types; it never asks for the network domain.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Readable, Writable } from 'node:stream';
import { CHROMIUM_ARGS } from '../e2e/harness';

interface Reply {
  id?: number;
  result?: Record<string, unknown>;
  error?: { message: string };
  sessionId?: string;
}

export class PlainPage {
  private nextId = 0;
  private readonly waiting = new Map<number, { done: (r: Record<string, unknown>) => void; fail: (e: Error) => void }>();
  private session = '';

  private constructor(
    private readonly browser: ChildProcess,
    private readonly profile: string,
  ) {
    const replies = browser.stdio[4] as Readable;
    let pending = '';
    replies.setEncoding('utf8');
    replies.on('data', (chunk: string) => {
      pending += chunk;
      for (let end; (end = pending.indexOf('\0')) >= 0; ) {
        const message = JSON.parse(pending.slice(0, end)) as Reply;
        pending = pending.slice(end + 1);
        const call = message.id === undefined ? undefined : this.waiting.get(message.id);
        if (!call) continue;
        this.waiting.delete(message.id!);
        if (message.error) call.fail(new Error(message.error.message));
        else call.done(message.result ?? {});
      }
    });
    browser.on('exit', () => {
      for (const call of this.waiting.values()) call.fail(new Error('Chromium ended'));
      this.waiting.clear();
    });
  }

  /** Starts a browser of its own with one page open at `url`. */
  static async open(url: string, viewport = { width: 1440, height: 900 }): Promise<PlainPage> {
    const profile = mkdtempSync(join(tmpdir(), 'vantorell-plain-chromium-'));
    const browser = spawn(
      '/usr/bin/chromium',
      [...CHROMIUM_ARGS, '--remote-debugging-pipe', `--user-data-dir=${profile}`, `--window-size=${viewport.width},${viewport.height}`, 'about:blank'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] },
    );
    const page = new PlainPage(browser, profile);
    const { targetId } = await page.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await page.send('Target.attachToTarget', { targetId, flatten: true });
    page.session = sessionId as string;
    // A headless window never has the system's focus; without this the page
    // would not take key presses or typed text.
    await page.send('Emulation.setFocusEmulationEnabled', { enabled: true });
    await page.send('Page.bringToFront');
    await page.send('Emulation.setDeviceMetricsOverride', { ...viewport, deviceScaleFactor: 1, mobile: false });
    await page.goto(url);
    return page;
  }

  private send(method: string, params: Record<string, unknown> = {}): Promise<Record<string, unknown>> {
    const id = ++this.nextId;
    const message: Record<string, unknown> = { id, method, params };
    if (this.session) message.sessionId = this.session;
    return new Promise((done, fail) => {
      this.waiting.set(id, { done, fail });
      (this.browser.stdio[3] as Writable).write(`${JSON.stringify(message)}\0`);
    });
  }

  /** Loads `url` and returns once its document has loaded. */
  async goto(url: string): Promise<void> {
    await this.send('Page.navigate', { url });
    await this.evaluate(() => new Promise<void>((done) => (document.readyState === 'complete' ? done() : addEventListener('load', () => done()))));
  }

  /** Runs `fn(arg)` in the page and returns its result (awaited). */
  evaluate<A, R>(fn: (arg: A) => R | Promise<R>, arg?: A): Promise<R> {
    return this.run(`(${fn.toString()})(${JSON.stringify(arg ?? null)})`);
  }

  /** Waits in the page, frame by frame, until `fn(arg)` is true. */
  async waitFor<A>(fn: (arg: A) => boolean, arg?: A, timeoutMs = 120_000): Promise<void> {
    // The test goes in as source: the page's own policy refuses script made from text.
    const ok = await this.run<boolean>(
      `new Promise((done) => {
        const test = ${fn.toString()};
        const until = performance.now() + ${timeoutMs};
        const step = () => (test(${JSON.stringify(arg ?? null)}) ? done(true) : performance.now() > until ? done(false) : requestAnimationFrame(step));
        step();
      })`,
    );
    if (!ok) throw new Error(`waited ${timeoutMs} ms for ${fn.toString()}`);
  }

  private async run<R>(expression: string): Promise<R> {
    const { result, exceptionDetails } = (await this.send('Runtime.evaluate', {
      expression,
      awaitPromise: true,
      returnByValue: true,
    })) as { result: { value: R }; exceptionDetails?: { exception?: { description?: string }; text: string } };
    if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
    return result.value;
  }

  /** Hands a file on disk to the file input `selector` finds. */
  async setInputFile(selector: string, path: string): Promise<void> {
    const { root } = (await this.send('DOM.getDocument', { depth: 0 })) as { root: { nodeId: number } };
    const { nodeId } = await this.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    if (!nodeId) throw new Error(`no element for ${selector}`);
    await this.send('DOM.setFileInputFiles', { nodeId, files: [path] });
  }

  /** Types into the focused element, as an input method would. */
  async insertText(text: string): Promise<void> {
    await this.send('Input.insertText', { text });
  }

  /** Presses and releases Enter on the focused element. */
  async pressEnter(): Promise<void> {
    const key = { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 };
    await this.send('Input.dispatchKeyEvent', { type: 'keyDown', text: '\r', ...key });
    await this.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
  }

  async close(): Promise<void> {
    const ended = new Promise((done) => this.browser.once('exit', done));
    this.session = '';
    await this.send('Browser.close').catch(() => undefined);
    await ended;
    rmSync(this.profile, { recursive: true, force: true, maxRetries: 10 });
  }
}
