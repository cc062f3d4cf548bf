// The MetaTrader sync against the real core: a stand-in bridge writes
// status.json and candle files into a fake terminal tree exactly as the
// service does, and the pass reads them through the real commands into the
// real database.
import { mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, utimesSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { getDb, setSetting } from '../db';
import { configureBridge } from '../bridge';
import { startCore, type Core } from '../test/core';
import { exclusiveCandleWrite } from './api';
import {
  barsAfter,
  changedMt5Files,
  completeLines,
  configureMt5Bridge,
  connectMt5,
  disconnectMt5,
  journalSymbols,
  lastMt5ImportTime,
  loadMt5Seen,
  mt5ConnectionState,
  MT5_SYNCED_EVENT,
  pairMappingLabel,
  parseMt5FileName,
  parseSqlUtc,
  pickSourceServer,
  runMt5SyncPass,
  serviceStep,
  startMt5AutoSync,
  timeAgo,
  type Mt5Server,
} from './sync';

// ------------------------------------------------------------ pure parts ----

describe('file names and seen times', () => {
  it.each([
    ['XAUUSD_H1.csv', { pair: 'XAUUSD', timeframe: 'H1' }],
    ['US500_M30.csv', { pair: 'US500', timeframe: 'M30' }],
    ['xauusd_H1.csv', null],
    ['XAUUSD_W1.csv', null],
    ['XAUUSD_H1.CSV', null],
    ['XAUUSD_H1.txt', null],
    ['XAUUSD_H1.csv.tmp', null],
  ])('%s', (name, expected) => expect(parseMt5FileName(name)).toEqual(expected));

  it('reads only candle files whose time grew', () => {
    const files = [
      { name: 'EURUSD_H1.csv', modified: 200 },
      { name: 'EURUSD_M5.csv', modified: 100 },
      { name: 'status.json', modified: 900 },
      { name: 'XAUUSD_D1.csv', modified: 5 },
    ];
    expect(changedMt5Files(files, { 'EURUSD_H1.csv': 200, 'EURUSD_M5.csv': 50 }).map((f) => f.name)).toEqual(['EURUSD_M5.csv', 'XAUUSD_D1.csv']);
  });

  it('keeps candles strictly after the newest stored one', () => {
    const c = (ts: number) => ({ ts, open: 1, high: 1, low: 1, close: 1, tickVolume: null });
    expect(barsAfter([c(1), c(2), c(3)], 2)).toEqual([c(3)]);
    expect(barsAfter([c(1), c(2)], null)).toEqual([c(1), c(2)]);
  });

  it('keeps a server named __proto__ as an ordinary entry of the seen files', async () => {
    await setSetting('mt5_seen', '{"__proto__":{"EURUSD_H1.csv":5}}');
    const seen = await loadMt5Seen();
    expect(Object.entries(seen)).toEqual([['__proto__', { 'EURUSD_H1.csv': 5 }]]);
    await (await getDb()).execute("DELETE FROM settings WHERE key = 'mt5_seen'");
  });

  it.each([
    ['H\r\n1\r\n2\r\n', 'H\r\n1\r\n2\r\n'],
    ['H\r\n1\r\n2.12', 'H\r\n1\r\n'],
    ['H\r\n1\r\n2\r', 'H\r\n1\r\n'],
    ['H', ''],
  ])('a last line without its line end waits for the next read: %j', (text, kept) => expect(completeLines(text)).toBe(kept));
});

describe('states and labels', () => {
  const server = (name: string, status: unknown): Mt5Server => ({ name, status, files: [] });

  it('picks the chosen server, else the one updated last', () => {
    const servers = [server('NoStatus', null), server('A', { updated: 100 }), server('B', { updated: 200 }), server('C', { updated: 200 })];
    expect(pickSourceServer(servers, null)?.name).toBe('B');
    expect(pickSourceServer(servers, 'A')?.name).toBe('A');
    expect(pickSourceServer(servers, 'NoStatus')?.name).toBe('B');
    expect(pickSourceServer([server('X', null)], null)).toBeNull();
  });

  it('calls a bridge connected while it reported in the last minute', () => {
    const now = 1_000_000;
    const src = (status: unknown) => server('S', status);
    expect(mt5ConnectionState(true, null, src({ state: 'running', updated: now - 60 }), now)).toBe('connected');
    expect(mt5ConnectionState(true, null, src({ state: 'running', updated: now - 61 }), now)).toBe('closed');
    expect(mt5ConnectionState(true, null, src({ state: 'stopped', updated: now }), now)).toBe('closed');
    expect(mt5ConnectionState(true, null, src({ state: 'paused', updated: String(now) }), now)).toBe('closed');
    expect(mt5ConnectionState(true, null, null, now)).toBe('waiting');
    const bridge = 'VantorellBridge.ex5';
    expect(mt5ConnectionState(false, { common: '/c', terminals: [], installed: 0, bridge }, null, now)).toBe('ready');
    expect(mt5ConnectionState(false, { common: null, terminals: [], installed: 0, bridge }, null, now)).toBe('notFound');
  });

  it('asks for a compile in MetaEditor only when the bridge was installed as source', () => {
    expect(serviceStep({ bridge: 'VantorellBridge.mq5' })).toBe('serviceSource');
    expect(serviceStep({ bridge: 'VantorellBridge.ex5' })).toBe('service');
    expect(serviceStep(null)).toBe('service');
  });

  it('words times and mappings', () => {
    expect(timeAgo(0, 59)).toEqual({ key: 'now', n: 0 });
    expect(timeAgo(0, 3599)).toEqual({ key: 'min', n: 59 });
    expect(timeAgo(0, 86400)).toEqual({ key: 'day', n: 1 });
    expect(timeAgo(100, 50)).toEqual({ key: 'now', n: 0 });
    expect(pairMappingLabel({ pair: 'XAUUSD', symbol: 'GOLD' })).toBe('XAUUSD → GOLD');
    expect(pairMappingLabel({ pair: 'EURUSD', symbol: 'EURUSD' })).toBe('EURUSD');
    expect(parseSqlUtc('2025-06-11 10:00:00')).toBe(Date.UTC(2025, 5, 11, 10) / 1000);
    expect(parseSqlUtc('')).toBeNull();
    expect(parseSqlUtc('not a time')).toBeNull();
  });
});

// ---------------------------------------------------- against the core ----

let core: Core;
let appdata: string;
let common: string;
let mql5: string;

beforeAll(async () => {
  appdata = mkdtempSync(join(tmpdir(), 'vantorell-mt5-'));
  const root = join(appdata, 'MetaQuotes', 'Terminal');
  mql5 = join(root, 'D0E8209F77C8CF37AD8BF550E51FF075', 'MQL5');
  mkdirSync(mql5, { recursive: true });
  mkdirSync(join(root, 'Common'), { recursive: true });
  common = join(root, 'Common', 'Files');
  core = await startCore({ env: { APPDATA: appdata } });
  configureBridge({ baseUrl: core.baseUrl, key: core.key });
});
afterAll(async () => {
  await core?.stop();
  rmSync(appdata, { recursive: true, force: true });
});

const SERVER = 'Broker-Demo';
const HEADER = '<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>\r\n';
let clock = 1_750_000_000_000;

/** One bar line as the bridge writes it (broker wall clock). */
function barLine(wallSeconds: number, close: number): string {
  const d = new Date(wallSeconds * 1000).toISOString();
  const date = d.slice(0, 10).replaceAll('-', '.');
  return `${date}\t${d.slice(11, 19)}\t1.10000\t1.20000\t1.00000\t${close.toFixed(5)}\t42\t0\t0\r\n`;
}

// What the bridge service writes: each file under a .tmp name, then renamed;
// every write moves the file's time forward.
function bridgeWrite(name: string, text: string): void {
  const folder = join(common, 'Vantorell', SERVER);
  mkdirSync(folder, { recursive: true });
  const tmp = join(folder, name.replace(/\.[^.]*$/, '.tmp'));
  writeFileSync(tmp, text);
  renameSync(tmp, join(folder, name));
  clock += 1000;
  utimesSync(join(folder, name), clock / 1000, clock / 1000);
}

function bridgeStatus(state = 'running', updated = Math.floor(Date.now() / 1000)): void {
  bridgeWrite('status.json', JSON.stringify({ state, updated, pairs: [{ pair: 'EURUSD', symbol: 'EURUSD' }], missing: [] }));
}

function configText(): string | null {
  const p = join(common, 'Vantorell', 'config.json');
  return existsSync(p) ? readFileSync(p, 'utf8') : null;
}

async function rows(sql: string, values: unknown[] = []) {
  return (await getDb()).select<Array<Record<string, unknown>>>(sql, values);
}

// us-dst broker wall clock: 2024-01-02 10:00 broker time is 08:00 UTC.
const WALL = Date.UTC(2024, 0, 2, 10) / 1000;
const UTC = Date.UTC(2024, 0, 2, 8) / 1000;

describe('the sync pass', () => {
  const events: number[] = [];
  const onSynced = (e: Event) => events.push((e as CustomEvent<{ added: number }>).detail.added);

  beforeEach(() => {
    (globalThis as { window?: EventTarget }).window = new EventTarget();
    globalThis.window.addEventListener(MT5_SYNCED_EVENT, onSynced);
    events.length = 0;
  });
  afterEach(() => {
    delete (globalThis as { window?: EventTarget }).window;
    vi.restoreAllMocks();
  });

  it('does nothing while MetaTrader sync is off', async () => {
    expect(await runMt5SyncPass()).toBe(0);
    expect(configText()).toBeNull();
    expect(existsSync(join(mql5, 'Services'))).toBe(false);
  });

  it('sends the trader’s codes with their index aliases', async () => {
    const db = await getDb();
    await db.execute("DELETE FROM settings WHERE key IN ('active_pair', 'recent_pairs', 'custom_pairs')");
    await setSetting('active_pair', 'ALL');
    await setSetting('recent_pairs', '["EURUSD","US100"]');
    expect(await journalSymbols()).toEqual(['EURUSD', 'NAS100']);
    await setSetting('active_pair', 'XAUUSD');
    // Entries that are no code after normalising are dropped.
    await setSetting('custom_pairs', '["bad!code", "AB", "gbp/jpy"]');
    expect(await journalSymbols()).toEqual(['EURUSD', 'GBPJPY', 'NAS100', 'XAUUSD']);
    await db.execute("DELETE FROM settings WHERE key = 'custom_pairs'");
    await configureMt5Bridge(true);
    expect(configText()).toBe(
      '{"aliases":["NAS100=USTEC|US100|NDX100|NQ100|USTECH100|USTECH"],"enabled":true,"pairs":["EURUSD","NAS100","XAUUSD"]}',
    );
  });

  it('connects, imports new closed bars once, and records what it read', async () => {
    const detection = await connectMt5();
    expect(detection).toMatchObject({ terminals: [mql5], installed: 1 });
    // The reply names the file it put there, so the set-up steps can say whether it needs compiling.
    expect(existsSync(join(mql5, 'Services', 'Vantorell', detection.bridge))).toBe(true);

    // No server folder yet: nothing to read.
    expect(await runMt5SyncPass()).toBe(0);

    bridgeStatus();
    bridgeWrite('EURUSD_H1.csv', HEADER + barLine(WALL, 1.15) + barLine(WALL + 3600, 1.16));
    expect(await runMt5SyncPass()).toBe(2);
    expect(events).toEqual([2]);
    expect(await rows("SELECT ts, close FROM candles WHERE symbol = 'EURUSD' AND timeframe = 'H1' ORDER BY ts")).toEqual([
      { ts: UTC, close: 1.15 },
      { ts: UTC + 3600, close: 1.16 },
    ]);
    expect(await rows("SELECT file_name, rows, added FROM candle_imports WHERE file_name LIKE 'MT5%'")).toEqual([
      { file_name: `MT5 · ${SERVER}`, rows: 2, added: 2 },
    ]);
    expect(await lastMt5ImportTime()).toBeGreaterThan(Date.now() / 1000 - 120);
    expect((await loadMt5Seen())[SERVER]).toEqual({ 'EURUSD_H1.csv': clock });

    // Unchanged file: not read again. A grown file: only the new bar.
    expect(await runMt5SyncPass()).toBe(0);
    bridgeWrite('EURUSD_H1.csv', HEADER + barLine(WALL, 9.99) + barLine(WALL + 3600, 1.16) + barLine(WALL + 7200, 1.17));
    expect(await runMt5SyncPass()).toBe(1);
    expect(await rows("SELECT close FROM candles WHERE symbol = 'EURUSD' AND timeframe = 'H1' ORDER BY ts")).toEqual([
      { close: 1.15 },
      { close: 1.16 },
      { close: 1.17 },
    ]);
    // Still one record for this server and series.
    expect(await rows("SELECT rows, added FROM candle_imports WHERE file_name LIKE 'MT5%'")).toEqual([{ rows: 1, added: 1 }]);
    expect(events).toEqual([2, 1]);
  });

  it('never keeps a bar caught half written', async () => {
    // The bridge is caught mid-write: the last close is cut from 1.18765 to 1.1.
    bridgeWrite('EURUSD_H1.csv', HEADER + barLine(WALL + 7200, 1.17) + barLine(WALL + 10800, 1.18765).slice(0, 47));
    expect(await runMt5SyncPass()).toBe(0);
    bridgeWrite('EURUSD_H1.csv', HEADER + barLine(WALL + 7200, 1.17) + barLine(WALL + 10800, 1.18765));
    expect(await runMt5SyncPass()).toBe(1);
    expect(await rows("SELECT close FROM candles WHERE symbol = 'EURUSD' AND ts = $1", [UTC + 10800])).toEqual([{ close: 1.18765 }]);
  });

  it('logs an unreadable file and reads it again next time', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    bridgeWrite('EURUSD_M5.csv', HEADER);
    const before = (await loadMt5Seen())[SERVER];
    expect(await runMt5SyncPass()).toBe(0);
    expect(errors).toHaveBeenCalledWith('MT5 auto-sync EURUSD_M5.csv', expect.objectContaining({ message: 'rows' }));
    expect((await loadMt5Seen())[SERVER]).toEqual(before);
    errors.mockClear();
    expect(await runMt5SyncPass()).toBe(0);
    expect(errors).toHaveBeenCalledTimes(1);
    rmSync(join(common, 'Vantorell', SERVER, 'EURUSD_M5.csv'));
  });

  it('sends the configuration again when the bridge has none or the codes change', async () => {
    rmSync(join(common, 'Vantorell', 'config.json'));
    await runMt5SyncPass();
    expect(configText()).toBeNull(); // the stored text matches: nothing sent
    bridgeStatus('no-config');
    await runMt5SyncPass();
    expect(configText()).toContain('"enabled":true');

    await setSetting('custom_pairs', '["GBPJPY"]');
    await runMt5SyncPass();
    expect(JSON.parse(configText()!).pairs).toContain('GBPJPY');
    bridgeStatus();
  });

  it('holds a re-time back until its import is stored', async () => {
    bridgeWrite('EURUSD_H1.csv', HEADER + barLine(WALL + 10800, 1.18765) + barLine(WALL + 14400, 1.19));
    // The pass's file read is held at the network edge, so the re-time below
    // is queued while the pass is certainly in the middle of its work.
    let reading!: () => void;
    const readStarted = new Promise<void>((done) => (reading = done));
    let letRead!: () => void;
    const readAllowed = new Promise<void>((done) => (letRead = done));
    const realFetch = globalThis.fetch;
    const spy = vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
      if (String(input).endsWith('/ipc/mt5_read')) {
        reading();
        await readAllowed;
      }
      return realFetch(input, init);
    });
    try {
      const pass = runMt5SyncPass();
      await readStarted;
      // What a re-time would find when it starts moving the stored candles.
      const seenByRetime = exclusiveCandleWrite(() => rows("SELECT COUNT(*) AS n FROM candles WHERE symbol = 'EURUSD' AND ts = $1", [UTC + 14400]));
      letRead();
      expect(await pass).toBe(1);
      expect(await seenByRetime).toEqual([{ n: 1 }]);
    } finally {
      spy.mockRestore();
    }
  });

  it('disconnects: the bridge is told to stop and passes stop', async () => {
    await disconnectMt5();
    expect(configText()).toBe('{"aliases":[],"enabled":false,"pairs":[]}');
    bridgeWrite('EURUSD_H1.csv', HEADER + barLine(WALL + 18000, 1.2) + '\r\n');
    expect(await runMt5SyncPass()).toBe(0);
  });
});

describe('the loop', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('runs at once, then every 10 seconds, never two passes at a time, and goes on after a failure', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let finish: Array<() => void> = [];
    let calls = 0;
    const pass = vi.fn(() => {
      calls++;
      if (calls === 2) return Promise.reject(new Error('scan failed'));
      return new Promise<void>((done) => finish.push(done));
    });
    const stop = startMt5AutoSync(pass);
    expect(pass).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(25_000); // the first pass is still running
    expect(pass).toHaveBeenCalledTimes(1);
    finish[0]();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(pass).toHaveBeenCalledTimes(2); // fails
    expect(errors).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(pass).toHaveBeenCalledTimes(3);
    finish = [];
    stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(pass).toHaveBeenCalledTimes(3);
    errors.mockRestore();
  });
});
