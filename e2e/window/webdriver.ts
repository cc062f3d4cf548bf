// A small client of the W3C WebDriver protocol, for driving the program's
// own window through WebKitGTK's WebDriver service (WebKitWebDriver). The
// service starts the program itself with the switch that lets it be driven;
// the program's environment is the service's, so each start gets a service
// of its own.
import { spawn, type ChildProcess } from 'node:child_process';
import { createServer } from 'node:net';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export interface ElementRef {
  [ELEMENT]: string;
}

export class WebDriverError extends Error {
  constructor(
    readonly error: string,
    message: string,
  ) {
    super(`${error}: ${message}`);
  }
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

export class WebDriverService {
  private constructor(
    readonly base: string,
    private readonly child: ChildProcess,
    readonly log: () => string,
  ) {}

  static async start(env: Record<string, string>): Promise<WebDriverService> {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: { ...process.env, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
      // Its own process group: the program it starts is ended with it.
      detached: true,
    });
    let log = '';
    child.stdout!.on('data', (d: Buffer) => (log += d.toString()));
    child.stderr!.on('data', (d: Buffer) => (log += d.toString()));
    const service = new WebDriverService(`http://127.0.0.1:${port}`, child, () => log);
    const exited = new Promise<never>((_, reject) =>
      child.once('exit', (code) => reject(new Error(`WebKitWebDriver exited with ${code}: ${log}`))),
    );
    exited.catch(() => undefined);
    // Ready once it answers its status; it has no other signal.
    for (;;) {
      const up = await Promise.race([
        fetch(`${service.base}/status`).then(
          (r) => r.ok,
          () => false,
        ),
        exited,
      ]);
      if (up) return service;
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  /** A session in a new start of `binary`, driven with `args`. */
  async session(binary: string, args: string[]): Promise<Session> {
    const value = await request<{ sessionId: string }>(this.base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    return new Session(this.base, value.sessionId);
  }

  /** Ends the service and whatever it started. */
  stop(): Promise<void> {
    return new Promise((done) => {
      if (this.child.exitCode !== null || this.child.signalCode !== null) return done();
      this.child.once('exit', () => done());
      try {
        process.kill(-this.child.pid!, 'SIGKILL');
      } catch {
        done();
      }
    });
  }
}

async function request<T>(base: string, method: string, path: string, body?: unknown): Promise<T> {
  const res = await fetch(`${base}${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const reply = (await res.json()) as { value: T & { error?: string; message?: string } };
  if (!res.ok) throw new WebDriverError(reply.value.error ?? String(res.status), reply.value.message ?? '');
  return reply.value;
}

export class Session {
  constructor(
    private readonly base: string,
    readonly id: string,
  ) {}

  private call<T>(method: string, path: string, body?: unknown): Promise<T> {
    return request<T>(this.base, method, `/session/${this.id}${path}`, body);
  }

  /** Runs `script` (a function body) in the page with `args`; replies its value. */
  execute<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.call<T>('POST', '/execute/sync', { script, args });
  }

  /** Runs `script` in the page; it ends by calling its last argument with the value. */
  executeAsync<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.call<T>('POST', '/execute/async', { script, args });
  }

  url(): Promise<string> {
    return this.call<string>('GET', '/url');
  }

  find(css: string): Promise<ElementRef> {
    return this.call<ElementRef>('POST', '/element', { using: 'css selector', value: css });
  }

  /** The first element matching `css` whose text is `text`, once there is one. */
  async findByText(css: string, text: string): Promise<ElementRef> {
    const match = `[...document.querySelectorAll(${JSON.stringify(css)})].find((e) => e.textContent.trim() === ${JSON.stringify(text)})`;
    await this.waitFor(match);
    return this.execute<ElementRef>(`return ${match};`);
  }

  /**
   * Clicks the element with that text. A page that is still settling (a
   * skeleton giving way, a section scrolling in) replaces or moves it; the
   * click then goes to the element that is there next.
   */
  clickText(css: string, text: string): Promise<void> {
    return this.settled(async () => this.click(await this.findByText(css, text)));
  }

  /** Types into the element matching `css`, once the page has settled on one. */
  typeInto(css: string, text: string): Promise<void> {
    return this.settled(async () => {
      await this.waitFor(`document.querySelector(${JSON.stringify(css)})`);
      await this.type(await this.find(css), text);
    });
  }

  private async settled(action: () => Promise<void>, timeoutMs = 10000): Promise<void> {
    const until = Date.now() + timeoutMs;
    for (;;) {
      try {
        return await action();
      } catch (e) {
        const settling = e instanceof WebDriverError && ['element not interactable', 'stale element reference'].includes(e.error);
        if (!settling || Date.now() > until) throw e;
      }
    }
  }

  click(el: ElementRef): Promise<void> {
    return this.call('POST', `/element/${el[ELEMENT]}/click`, {});
  }

  type(el: ElementRef, text: string): Promise<void> {
    return this.call('POST', `/element/${el[ELEMENT]}/value`, { text });
  }

  /** Types text with the keyboard into whatever has the focus. */
  async keys(text: string): Promise<void> {
    const actions = [...text].flatMap((value) => [
      { type: 'keyDown', value },
      { type: 'keyUp', value },
    ]);
    await this.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  /** Presses keys together (modifiers first), as the keyboard would. */
  async press(...keys: string[]): Promise<void> {
    const down = keys.map((value) => ({ type: 'keyDown', value }));
    const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
    await this.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
    await this.call('DELETE', '/actions');
  }

  /** The window's page as a PNG. */
  async screenshot(): Promise<Buffer> {
    return Buffer.from(await this.call<string>('GET', '/screenshot'), 'base64');
  }

  /**
   * Waits until `expression` (evaluated in the page) is truthy and replies
   * its value; the page itself watches for the change on every frame.
   */
  async waitFor<T>(expression: string, timeoutMs = 20000): Promise<T> {
    const script = `
      const done = arguments[arguments.length - 1];
      const until = Date.now() + ${timeoutMs};
      const check = () => {
        let value;
        try { value = (${expression}); } catch (e) { value = undefined; }
        if (value) return done({ value });
        if (Date.now() > until) return done({ timeout: location.hash + ' | ' + document.body.innerText.slice(0, 800) });
        requestAnimationFrame(check);
      };
      check();`;
    // The service ends a script that runs longer than its own limit.
    await this.call('POST', '/timeouts', { script: timeoutMs + 5000 });
    let got: { value?: T; timeout?: string };
    for (;;) {
      try {
        got = await this.executeAsync<{ value?: T; timeout?: string }>(script);
        break;
      } catch (e) {
        // A wait that was running in a document as it unloaded ends with this
        // error; what it waits for may well be in the next one, so wait there.
        if (!(e instanceof WebDriverError && /before the unload event/.test(e.message))) throw e;
      }
    }
    // What the page showed instead, to see why.
    if (got.timeout) throw new Error(`timed out waiting for ${expression}\nthe page: ${got.timeout}`);
    return got.value as T;
  }

  async close(): Promise<void> {
    await this.call('DELETE', '').catch(() => undefined);
  }
}

export const Keys = { Control: '\uE009', Enter: '\uE007', Escape: '\uE00C', Tab: '\uE004' } as const;
