// The page's side of the command bridge. Commands go to the core as
// POST /ipc/<name> on the page's own origin, carrying this run's invoke key;
// events arrive through the window host's script hook or, in browser mode,
// a Server-Sent Events stream.

export type ErrorValue = string | { code: string; message: string };
export type UnlistenFn = () => void;
export interface CoreEvent<T> {
  event: string;
  payload: T;
}

interface BridgeConfig {
  baseUrl: string;
  key: string;
}

const KEY_STORAGE = 'vantorell.invokeKey';
let config: BridgeConfig | null = null;

function pageConfig(): BridgeConfig {
  if (config) return config;
  const params = new URLSearchParams(window.location.search);
  let key = params.get('key');
  if (key) {
    sessionStorage.setItem(KEY_STORAGE, key);
    // Keep the key out of the address bar and the history.
    params.delete('key');
    const search = params.toString();
    window.history.replaceState(
      window.history.state,
      '',
      window.location.pathname + (search ? `?${search}` : '') + window.location.hash,
    );
  } else {
    key = sessionStorage.getItem(KEY_STORAGE) ?? '';
  }
  config = { baseUrl: '', key };
  return config;
}

/** Points the bridge at a core (tests run the data layers against a real core). */
export function configureBridge(next: BridgeConfig): void {
  config = next;
  stream?.close();
  stream = null;
  // Event numbers belong to one core.
  seen = 0;
  for (const w of waiting) w.done();
}

export interface InvokeOptions {
  headers?: Record<string, string>;
}

/**
 * Calls a command. Resolves with its JSON result; rejects with its error
 * value: a string, or an object with `code` and `message`.
 */
export async function invoke<T>(
  cmd: string,
  args: Record<string, unknown> | Uint8Array | ArrayBuffer = {},
  options: InvokeOptions = {},
): Promise<T> {
  const { baseUrl, key } = pageConfig();
  const raw = args instanceof Uint8Array || args instanceof ArrayBuffer;
  const headers: Record<string, string> = {
    'X-Invoke-Key': key,
    'Content-Type': raw ? 'application/octet-stream' : 'application/json',
    ...(options.headers ?? {}),
  };
  const body: BodyInit = raw ? (args as BodyInit) : jsonBody(JSON.stringify(args));
  const res = await fetch(`${baseUrl}/ipc/${encodeURIComponent(cmd)}`, { method: 'POST', headers, body });
  // Browser mode: the call ended with a restart of the program.
  if (res.headers.get('X-Restarting')) throw new CoreRestarting();
  const text = await res.text();
  const value: unknown = text ? JSON.parse(text) : null;
  // Events and replies travel on different connections: hold the reply until
  // every event the core sent before it has been handed out.
  await eventsUpTo(Number(res.headers.get('X-Event-Seq') ?? 0));
  if (!res.ok) throw value as ErrorValue;
  return value as T;
}

// In browser mode long JSON goes as a blob: handed a string of a megabyte,
// Chromium spends several times longer turning it into the request than it
// takes to hand over a blob. Short texts go as they are, since a blob costs
// a round trip of its own inside the browser. The window's engine cannot
// carry a blob body to the program's own scheme (its page stops answering),
// so there every body goes as it is.
const BLOB_BODY_FROM = 64 * 1024;

function jsonBody(json: string): BodyInit {
  return json.length < BLOB_BODY_FROM || inDesktopWindow() ? json : new Blob([json]);
}

/** Browser mode: a call that was under way when the program restarted. */
export class CoreRestarting extends Error {
  constructor() {
    super('Vantorell restarted before answering');
  }
}

/**
 * Calls a command after which the program starts again and never replies
 * (`local_data_restart`, a successful `update_install`). In the window the
 * restarted program opens a window of its own. In browser mode it takes over
 * this page's address and key, so once the old program has let the call go
 * the page loads itself again from the new one. A refusal (an error reply) is
 * thrown as with `invoke`.
 */
export async function invokeRestart(cmd: string, args: Record<string, unknown> = {}): Promise<void> {
  try {
    await invoke(cmd, args);
  } catch (e) {
    // The restart is under way when the call ended with it, or its
    // connection went without an answer.
    if (!(e instanceof CoreRestarting || e instanceof TypeError) || inDesktopWindow()) throw e;
    window.location.reload();
  }
}

// ---------------------------------------------------------------------------
// Events

type Handler = (e: CoreEvent<unknown>) => void;
const handlers = new Map<string, Set<Handler>>();

interface EventStream {
  ready: Promise<void>;
  close(): void;
}
let stream: EventStream | null = null;

// The number of the last event this page has seen (the core numbers them in
// browser mode), and the replies waiting for a number to be reached.
let seen = 0;
const waiting = new Set<{ seq: number; done: () => void }>();
// A stream that stalls must not hold replies for ever.
const EVENT_WAIT_MS = 2000;

function dispatch(msg: CoreEvent<unknown>, seq?: number): void {
  if (msg.event !== '__ready__') for (const h of handlers.get(msg.event) ?? []) h(msg);
  if (seq !== undefined && seq > seen) {
    seen = seq;
    for (const w of waiting) if (w.seq <= seen) w.done();
  }
}

async function eventsUpTo(seq: number): Promise<void> {
  if (!stream || !(seq > 0)) return;
  await stream.ready;
  if (seq <= seen) return;
  await new Promise<void>((resolve) => {
    const entry = {
      seq,
      done: () => {
        clearTimeout(timer);
        waiting.delete(entry);
        resolve();
      },
    };
    const timer = setTimeout(entry.done, EVENT_WAIT_MS);
    waiting.add(entry);
  });
}

declare global {
  interface Window {
    __vantorellEvent?: (msg: CoreEvent<unknown>, seq: number) => void;
    /** The number of the last event the window host sent before the hook was in place. */
    __vantorellSeen?: number;
  }
}

/** Whether the page runs in the desktop window (else in a browser, in browser mode). */
export function inDesktopWindow(): boolean {
  return typeof window !== 'undefined' && window.location.protocol === 'vantorell:';
}

function openStream(): EventStream {
  if (inDesktopWindow()) {
    // The window host calls this hook directly; what it sent before is gone.
    seen = Math.max(seen, window.__vantorellSeen ?? 0);
    window.__vantorellEvent = dispatch;
    return { ready: Promise.resolve(), close: () => undefined };
  }
  const { baseUrl, key } = pageConfig();
  const url = `${baseUrl}/events?key=${encodeURIComponent(key)}`;
  if (typeof EventSource !== 'undefined') {
    const source = new EventSource(url);
    const ready = new Promise<void>((resolve) => source.addEventListener('open', () => resolve(), { once: true }));
    source.onmessage = (m) => dispatch(JSON.parse(m.data) as CoreEvent<unknown>, Number(m.lastEventId));
    return { ready, close: () => source.close() };
  }
  // No EventSource (Node): read the stream by hand.
  const abort = new AbortController();
  const ready = fetch(url, { signal: abort.signal }).then((res) => {
    const reader = res.body!.getReader();
    const decoder = new TextDecoder();
    let buffered = '';
    const pump = (): void => {
      reader
        .read()
        .then(({ done, value }) => {
          if (done) return;
          buffered += decoder.decode(value, { stream: true });
          let cut: number;
          while ((cut = buffered.indexOf('\n\n')) >= 0) {
            const block = buffered.slice(0, cut);
            buffered = buffered.slice(cut + 2);
            let id: number | undefined;
            for (const line of block.split('\n')) {
              if (line.startsWith('id: ')) id = Number(line.slice(4));
              if (line.startsWith('data: ')) dispatch(JSON.parse(line.slice(6)) as CoreEvent<unknown>, id);
            }
          }
          pump();
        })
        .catch(() => undefined);
    };
    pump();
  });
  return { ready, close: () => abort.abort() };
}

/**
 * Opens the page's event stream ahead of its first subscription, for a page
 * that will soon subscribe and should not wait for the stream then.
 */
export function openEventStream(): Promise<void> {
  stream ??= openStream();
  return stream.ready;
}

/** Subscribes to a core event; resolves once delivery is live. */
export async function listen<T>(event: string, handler: (e: CoreEvent<T>) => void): Promise<UnlistenFn> {
  const ready = openEventStream();
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  const h = handler as Handler;
  set.add(h);
  await ready;
  const id = await invoke<number>('plugin:event|listen', { event });
  return () => {
    set.delete(h);
    void invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => undefined);
  };
}

/** A progress channel: the command streams messages to it. */
export class Channel<T> {
  readonly id = `${Date.now().toString(36)}${Math.random().toString(36).slice(2)}`;
  onmessage: (message: T) => void = () => undefined;
  private unlisten: UnlistenFn | null = null;

  async open(): Promise<this> {
    this.unlisten = await listen<T>(`__channel__:${this.id}`, (e) => this.onmessage(e.payload));
    return this;
  }
  close(): void {
    this.unlisten?.();
  }
  toJSON(): string {
    return this.id;
  }
}

// ---------------------------------------------------------------------------
// Files

/** The address under which the page reads a stored file (screenshots only). */
export function convertFileSrc(absolutePath: string): string {
  return `${pageConfig().baseUrl}/asset/${encodeURIComponent(absolutePath)}`;
}

export type BaseDirectory = 'AppData' | 'Document' | 'Download' | 'Home';

export function resolveDirectory(directory: BaseDirectory, path = ''): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory, path });
}

export function joinPath(...paths: string[]): Promise<string> {
  return invoke<string>('plugin:path|join', { paths });
}

export function revealItemInDir(path: string): Promise<void> {
  return invoke<void>('plugin:opener|reveal_item_in_dir', { path });
}
