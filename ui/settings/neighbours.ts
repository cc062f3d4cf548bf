// What the settings frame uses of subsystems that are not part of the shell:
// the MetaTrader sync switch and status, the AI configuration and the update
// check. Each is the smallest faithful form of the neighbour's interface;
// when the neighbour's own module lands, its export replaces the one here.
import { getSetting } from '../db';

export { isMt5Connected } from '../market/sync';
export { useMt5Status, type Mt5Status } from '../market/mt5Status';

export { useUpdateCheck, type AvailableUpdate } from '../update/updateStore';

export interface AiConfig {
  kind: string;
  model: string;
  baseUrl: string;
}

export async function loadAiConfig(): Promise<AiConfig> {
  const [kind, model, baseUrl] = await Promise.all([
    getSetting('ai_provider'),
    getSetting('ai_model'),
    getSetting('ai_base_url'),
  ]);
  return { kind: kind ?? 'none', model: model ?? '', baseUrl: baseUrl ?? '' };
}

/** The four cloud kinds need a stored key; a local server does not. */
export const aiProviders: Readonly<Record<string, { needsKey: boolean }>> = {
  local: { needsKey: false },
  chatgpt: { needsKey: true },
  gemini: { needsKey: true },
  openai: { needsKey: true },
  anthropic: { needsKey: true },
};

const shortLabels: Readonly<Record<string, string>> = {
  local: 'Local',
  chatgpt: 'ChatGPT',
  gemini: 'Gemini',
  openai: 'OpenAI-compatible',
  anthropic: 'Anthropic',
};

export function providerLabel(kind: string): string {
  return shortLabels[kind] ?? kind;
}
