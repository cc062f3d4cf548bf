// What every page that uses AI calls around the stored choice: the names of
// the providers, the reading depth, the keys in the credential store and the
// two provider checks. The interface only ever sends a key; it never reads one.
import { announceSettingsChanged, getDb } from '../../db';
import { translate } from '../../i18n/translate';
import { invoke } from '../../bridge';
import { aiProviders, toProviderConfig, type AiConfig, type AiKind } from './config';

export const aiDepths = ['auto', 'basic', 'full'] as const;
export type AiDepth = (typeof aiDepths)[number];

export function providerLabel(kind: string): string {
  return translate(`provider.${kind}`);
}

/** "ChatGPT (OpenAI API)" names itself ChatGPT in running text. */
export function providerShortName(kind: string): string {
  return providerLabel(kind).replace(/\s+\([^)]*\)\s*$/, '');
}

const isCloud = (kind: string): boolean => aiProviders.some((p) => p.kind === kind && p.cloud);

export function aiSourceLabel(kind: string): string {
  return isCloud(kind) ? providerShortName(kind) : translate('patterns.ai.local');
}

const UPSERT = 'INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value';

export async function loadAiDepth(): Promise<AiDepth> {
  const db = await getDb();
  const rows = await db.select<{ value: string }[]>("SELECT value FROM settings WHERE key = 'ai_depth'");
  const value = rows[0]?.value;
  return (aiDepths as readonly string[]).includes(value ?? '') ? (value as AiDepth) : 'auto';
}

export async function saveAiDepth(depth: AiDepth): Promise<void> {
  const db = await getDb();
  await db.execute(UPSERT, ['ai_depth', depth]);
}

export function effectiveAiDepth(config: AiConfig | null, depth: AiDepth): 'basic' | 'full' {
  if (depth !== 'auto') return depth;
  return config !== null && isCloud(config.kind) ? 'full' : 'basic';
}

export const keyedProviders: readonly AiKind[] = aiProviders.filter((p) => p.needsKey).map((p) => p.kind);

export const needsKey = (kind: string): boolean => aiProviders.some((p) => p.kind === kind && p.needsKey);

export const hasApiKey = (kind: AiKind): Promise<boolean> => invoke<boolean>('has_api_key', { provider: kind });
// A stored or removed key changes whether the provider counts as connected.
export const setApiKey = (kind: AiKind, key: string): Promise<void> =>
  invoke<void>('set_api_key', { provider: kind, key }).then(announceSettingsChanged);
export const deleteApiKey = (kind: AiKind): Promise<void> => invoke<void>('delete_api_key', { provider: kind }).then(announceSettingsChanged);

export async function checkAiServer(config: AiConfig): Promise<void> {
  await invoke<void>('check_ai_server', { config: toProviderConfig(config) });
}

/** Resolves to how long the model took to answer, in milliseconds. */
export function testAiConnection(config: AiConfig): Promise<number> {
  return invoke<number>('test_ai_connection', { config: toProviderConfig(config) });
}

/** A command's error is a plain string or {message}; either reads as its text. */
export function aiErrorText(e: unknown): string {
  if (typeof e === 'object' && e !== null && typeof (e as { message?: unknown }).message === 'string') return (e as { message: string }).message;
  return String(e);
}

