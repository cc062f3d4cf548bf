// The MetaTrader 5 side of the interface: the settings that steer the bridge
// service, the command wrappers, the bridge configuration, connect and
// disconnect, the derived connection states, and the sync pass that imports
// the closed candles the bridge writes, run every 10 seconds by the main
// layout. The core only finds and moves files; parsing and storing happen here.
import { useEffect } from 'react';
import { getDb, getSetting, setSetting } from '../db';
import { invoke } from '../bridge';
import { ALL_PAIRS, indexAliases } from '../shell/pairs/catalogue';
import { normalizeSymbol } from '../shell/pairs/normalize';
import { exclusiveCandleWrite, importCandles, loadBrokerZone } from './api';
import { csvBarsToUtc, parseMt5Csv } from './mt5Csv';
import { latestCandleTime, type Candle } from '../ta/candles';
import { isTimeframe, type Timeframe } from '../ta/timeframes';

// ------------------------------------------------------------- shapes ----

export const mt5SettingKeys = {
  connected: 'mt5_connected',
  folder: 'mt5_folder',
  source: 'mt5_source',
  seen: 'mt5_seen',
  pairs: 'mt5_pairs',
} as const;

export interface Mt5Detection {
  common: string | null;
  terminals: string[];
  installed: number;
  /** The carried bridge file: the compiled VantorellBridge.ex5, or its source VantorellBridge.mq5. */
  bridge: string;
}

/**
 * The set-up step that turns the service on. A bridge carried as source must
 * be compiled once in MetaEditor before MetaTrader lists it as a service.
 */
export function serviceStep(detection: Pick<Mt5Detection, 'bridge'> | null): 'service' | 'serviceSource' {
  return detection?.bridge.toLowerCase().endsWith('.mq5') ? 'serviceSource' : 'service';
}

export interface Mt5File {
  name: string;
  /** Last-write time in milliseconds. */
  modified: number;
}

export interface Mt5Server {
  name: string;
  /** The bridge's status.json as written: free JSON, checked before use. */
  status: unknown;
  files: Mt5File[];
}

export interface Mt5PairMapping {
  pair: string;
  symbol: string;
}

/** {server name: {file name: modified time when last imported}} */
export type Mt5Seen = Record<string, Record<string, number>>;

export type Mt5ConnectionState = 'connected' | 'closed' | 'waiting' | 'ready' | 'notFound';
export type Mt5SyncState = 'connected' | 'closed' | 'waiting';

export const liveBridgeStates: readonly string[] = ['running', 'paused', 'no-config'];

export const MT5_SYNCED_EVENT = 'vantorell:mt5-synced';
const IMPORT_PREFIX = 'MT5 · ';
const LIVE_SECONDS = 60;
const CODE = /^[A-Z0-9]{3,16}$/;

// ---------------------------------------------------- status reading ----

function statusObject(status: unknown): Record<string, unknown> | null {
  return typeof status === 'object' && status !== null && !Array.isArray(status) ? (status as Record<string, unknown>) : null;
}

/** The bridge's state text, or null. */
export function bridgeState(status: unknown): string | null {
  const s = statusObject(status)?.state;
  return typeof s === 'string' ? s : null;
}

/** Unix seconds of the bridge's last report; 0 when missing. */
export function bridgeUpdated(status: unknown): number {
  const u = statusObject(status)?.updated;
  return typeof u === 'number' && Number.isFinite(u) ? u : 0;
}

/** The pairs the bridge matched to broker symbols. */
export function bridgePairs(status: unknown): Mt5PairMapping[] {
  const list = statusObject(status)?.pairs;
  if (!Array.isArray(list)) return [];
  return list.flatMap((p) => {
    const o = statusObject(p);
    return o && typeof o.pair === 'string' && typeof o.symbol === 'string' ? [{ pair: o.pair, symbol: o.symbol }] : [];
  });
}

/** The configured pairs the broker does not offer. */
export function bridgeMissing(status: unknown): string[] {
  const list = statusObject(status)?.missing;
  return Array.isArray(list) ? list.filter((m): m is string => typeof m === 'string') : [];
}

export function isBridgeLive(status: unknown, now: number): boolean {
  const state = bridgeState(status);
  return state !== null && liveBridgeStates.includes(state) && now - bridgeUpdated(status) <= LIVE_SECONDS;
}

// ---------------------------------------------------------- settings ----

export async function getMt5Folder(): Promise<string | null> {
  return getSetting(mt5SettingKeys.folder);
}

export async function setMt5Folder(folder: string): Promise<void> {
  await setSetting(mt5SettingKeys.folder, folder);
}

export async function isMt5Connected(): Promise<boolean> {
  return (await getSetting(mt5SettingKeys.connected)) === '1';
}

export async function getMt5Source(): Promise<string | null> {
  return getSetting(mt5SettingKeys.source);
}

export async function setMt5Source(name: string): Promise<void> {
  await setSetting(mt5SettingKeys.source, name);
}

export async function mt5FolderArgs(): Promise<{ folder: string | null }> {
  const folder = await getMt5Folder();
  return { folder: folder ? folder : null };
}

// ---------------------------------------------------------- commands ----

export async function mt5Detect(): Promise<Mt5Detection> {
  return invoke<Mt5Detection>('mt5_detect', { ...(await mt5FolderArgs()) });
}

export async function mt5Scan(): Promise<Mt5Server[]> {
  return invoke<Mt5Server[]>('mt5_scan', { ...(await mt5FolderArgs()) });
}

export async function mt5PickFolder(): Promise<string | null> {
  return invoke<string | null>('mt5_pick_folder');
}

// --------------------------------------------------------- journal ----

/** "YYYY-MM-DD HH:MM:SS" (UTC, as SQLite writes it) to Unix seconds, or null. */
export function parseSqlUtc(text: string | null | undefined): number | null {
  if (!text) return null;
  const iso = `${text.trim().replace(' ', 'T')}Z`;
  const ms = Date.parse(iso);
  return Number.isFinite(ms) ? Math.floor(ms / 1000) : null;
}

export async function lastMt5ImportTime(): Promise<number | null> {
  const db = await getDb();
  const rows = await db.select<Array<{ at: string | null }>>(
    'SELECT MAX(imported_at) AS at FROM candle_imports WHERE file_name LIKE $1',
    [`${IMPORT_PREFIX}%`],
  );
  return parseSqlUtc(rows[0]?.at ?? null);
}

function settingEntries(value: string | null): unknown[] {
  if (!value) return [];
  try {
    const parsed: unknown = JSON.parse(value);
    if (Array.isArray(parsed)) return parsed;
  } catch {
    // a plain code such as XAUUSD is no JSON: it counts as itself
  }
  return [value];
}

/** The trader's instrument codes: everything journaled plus the pair settings. */
export async function journalSymbols(): Promise<string[]> {
  const db = await getDb();
  const rows = await db.select<Array<{ symbol: unknown }>>(
    'SELECT symbol FROM candles UNION SELECT symbol FROM screenshots UNION SELECT symbol FROM trades',
  );
  const [active, recent, custom] = await Promise.all([
    getSetting('active_pair'),
    getSetting('recent_pairs'),
    getSetting('custom_pairs'),
  ]);
  const raw: unknown[] = [...rows.map((r) => r.symbol), ...settingEntries(active), ...settingEntries(recent), ...settingEntries(custom)];
  const codes = new Set<string>();
  for (const entry of raw) {
    const code = normalizeSymbol(String(entry));
    if (code !== ALL_PAIRS && CODE.test(code)) codes.add(code);
  }
  return [...codes].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

/** Bridge alias entries (US500=SPX500|SP500|USA500) for the codes that have broker names. */
export function indexAliasList(codes: readonly string[]): string[] {
  return codes.flatMap((code) => (Object.hasOwn(indexAliases, code) ? [`${code}=${indexAliases[code].join('|')}`] : []));
}

// ------------------------------------------------------ configuration ----

/** Sends the bridge configuration when it differs from the one last sent, or when forced. */
export async function configureMt5Bridge(enabled: boolean, force = false): Promise<void> {
  const pairs = enabled ? await journalSymbols() : [];
  const aliases = indexAliasList(pairs);
  const desired = JSON.stringify({ enabled, pairs, aliases });
  if (!force && (await getSetting(mt5SettingKeys.pairs)) === desired) return;
  await invoke('mt5_configure', { ...(await mt5FolderArgs()), enabled, pairs, aliases });
  // Stored only once the bridge has it, so a refused send is retried next pass.
  await setSetting(mt5SettingKeys.pairs, desired);
}

let installChecked = false;

/** Installs the bridge service into terminals that lack it, once per run. */
export async function installBridgeOnce(): Promise<void> {
  if (installChecked) return;
  installChecked = true;
  const detection = await mt5Detect();
  if (detection.terminals.length > detection.installed) {
    await invoke<Mt5Detection>('mt5_install', { ...(await mt5FolderArgs()) });
  }
}

export async function connectMt5(): Promise<Mt5Detection> {
  const reply = await invoke<Mt5Detection>('mt5_install', { ...(await mt5FolderArgs()) });
  await configureMt5Bridge(true, true);
  await setSetting(mt5SettingKeys.connected, '1');
  return reply;
}

export async function disconnectMt5(): Promise<void> {
  await setSetting(mt5SettingKeys.connected, '0');
  try {
    await configureMt5Bridge(false, true);
  } catch (err) {
    console.error('Could not tell the MetaTrader bridge to stop.', err);
  }
}

// ----------------------------------------------------- derived states ----

/** Among servers with a status: the chosen one, else the most recently updated (first on a tie). */
export function pickSourceServer(servers: readonly Mt5Server[], source: string | null): Mt5Server | null {
  const reporting = servers.filter((s) => s.status !== null && s.status !== undefined);
  const chosen = reporting.find((s) => s.name === source);
  if (chosen) return chosen;
  let best: Mt5Server | null = null;
  for (const s of reporting) if (best === null || bridgeUpdated(s.status) > bridgeUpdated(best.status)) best = s;
  return best;
}

export function mt5ConnectionState(
  enabled: boolean,
  detection: Mt5Detection | null,
  source: Mt5Server | null,
  now: number,
): Mt5ConnectionState {
  if (enabled) {
    if (source === null) return 'waiting';
    return isBridgeLive(source.status, now) ? 'connected' : 'closed';
  }
  return detection && (detection.terminals.length > 0 || detection.common !== null) ? 'ready' : 'notFound';
}

export function mt5SyncState(servers: readonly Mt5Server[], source: string | null, now: number): Mt5SyncState {
  return mt5ConnectionState(true, null, pickSourceServer(servers, source), now) as Mt5SyncState;
}

// ------------------------------------------------------ file helpers ----

const FILE_NAME = /^([A-Z0-9]{3,16})_([A-Z0-9]+)\.csv$/;

export function parseMt5FileName(name: string): { pair: string; timeframe: Timeframe } | null {
  const m = FILE_NAME.exec(name);
  return m && isTimeframe(m[2]) ? { pair: m[1], timeframe: m[2] } : null;
}

export function changedMt5Files(files: readonly Mt5File[], seen: Readonly<Record<string, number>>): Mt5File[] {
  return files.filter((f) => parseMt5FileName(f.name) !== null && f.modified > (Object.hasOwn(seen, f.name) ? seen[f.name] : 0));
}

export function barsAfter(candles: readonly Candle[], latest: number | null): Candle[] {
  return latest === null ? [...candles] : candles.filter((c) => c.ts > latest);
}

/**
 * The complete lines of a candle file. The bridge may still be writing the
 * file when it is read: a last line cut inside a number would still read as
 * a bar, and since later passes import only newer bars it would stay wrong.
 * A final line without its line end is therefore left for the next read.
 */
export function completeLines(text: string): string {
  const end = text.lastIndexOf('\n');
  return end === text.length - 1 ? text : text.slice(0, end + 1);
}

export function pairMappingLabel(mapping: Mt5PairMapping): string {
  return mapping.pair === mapping.symbol ? mapping.pair : `${mapping.pair} → ${mapping.symbol}`;
}

export function timeAgo(then: number, now: number): { key: 'now' | 'min' | 'hour' | 'day'; n: number } {
  const d = Math.max(0, now - then);
  if (d < 60) return { key: 'now', n: 0 };
  if (d < 3600) return { key: 'min', n: Math.floor(d / 60) };
  if (d < 86400) return { key: 'hour', n: Math.floor(d / 3600) };
  return { key: 'day', n: Math.floor(d / 86400) };
}

/** The stored seen-map; {} when missing, not JSON or not an object. */
export async function loadMt5Seen(): Promise<Mt5Seen> {
  const text = (await getSetting(mt5SettingKeys.seen)) ?? '{}';
  // Server names come from the exchange folder: a folder called __proto__
  // must stay an ordinary key.
  const seen: Mt5Seen = Object.create(null);
  try {
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)) Object.assign(seen, parsed);
  } catch {
    // unreadable: start afresh
  }
  return seen;
}

function serverEntry(seen: Mt5Seen, name: string): Record<string, number> {
  const entry: Record<string, number> = Object.create(null);
  const stored: unknown = Object.hasOwn(seen, name) ? seen[name] : null;
  if (typeof stored === 'object' && stored !== null && !Array.isArray(stored)) {
    for (const [file, modified] of Object.entries(stored)) if (typeof modified === 'number') entry[file] = modified;
  }
  return entry;
}

// ------------------------------------------------------------- pass ----

function announceSynced(added: number): void {
  globalThis.window?.dispatchEvent(new CustomEvent(MT5_SYNCED_EVENT, { detail: { added } }));
}

async function importFile(source: Mt5Server, file: Mt5File, folder: string | null, zone: Awaited<ReturnType<typeof loadBrokerZone>>): Promise<number> {
  const { pair, timeframe } = parseMt5FileName(file.name)!;
  const text = await invoke<string>('mt5_read', { folder, server: source.name, file: file.name });
  const candles = csvBarsToUtc(parseMt5Csv(completeLines(text)).bars, zone);
  const fresh = barsAfter(candles, await latestCandleTime(pair, timeframe));
  if (fresh.length > 0) {
    await importCandles(pair, timeframe, fresh, fresh.length, IMPORT_PREFIX + source.name, undefined, true);
  }
  return fresh.length;
}

/** One sync pass: imports the new closed candles of the source server. Returns their number. */
export async function runMt5SyncPass(): Promise<number> {
  if (!(await isMt5Connected())) return 0;
  try {
    await installBridgeOnce();
  } catch (err) {
    console.error('MT5 bridge install check failed.', err);
  }
  await configureMt5Bridge(true);
  const servers = await mt5Scan();
  const source = pickSourceServer(servers, await getMt5Source());
  if (source === null) return 0;
  if (bridgeState(source.status) === 'no-config') await configureMt5Bridge(true, true);

  // The zone, the newest stored candle and the import must agree: a re-time
  // of the stored candles never runs in between.
  const added = await exclusiveCandleWrite(async () => {
    const seen = await loadMt5Seen();
    const serverSeen = serverEntry(seen, source.name);
    const zone = await loadBrokerZone();
    const { folder } = await mt5FolderArgs();
    let count = 0;
    for (const file of changedMt5Files(source.files, serverSeen)) {
      try {
        count += await importFile(source, file, folder, zone);
        serverSeen[file.name] = file.modified;
      } catch (err) {
        console.error(`MT5 auto-sync ${file.name}`, err);
      }
    }
    seen[source.name] = serverSeen;
    await setSetting(mt5SettingKeys.seen, JSON.stringify(seen));
    return count;
  });
  if (added > 0) announceSynced(added);
  return added;
}

// ------------------------------------------------------------- loop ----

export const MT5_SYNC_INTERVAL_MS = 10_000;

/**
 * Runs a pass now and then every 10 seconds; a tick that comes while a pass
 * is still running is skipped. Returns the stop function.
 */
export function startMt5AutoSync(pass: () => Promise<unknown> = runMt5SyncPass): () => void {
  let running = false;
  const tick = () => {
    if (running) return;
    running = true;
    pass()
      .catch((err) => console.error('MT5 auto-sync pass failed.', err))
      .finally(() => {
        running = false;
      });
  };
  tick();
  const timer = setInterval(tick, MT5_SYNC_INTERVAL_MS);
  return () => clearInterval(timer);
}

/** Keeps the sync loop running while the calling component is mounted. */
export function useMt5AutoSync(): void {
  useEffect(() => startMt5AutoSync(), []);
}
