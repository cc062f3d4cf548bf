// The stored AI choice as a hook, for pages that only read it.
import { useEffect, useState } from 'react';
import { loadAiConfig, type AiConfig } from './config';

/** The stored AI choice, loaded once on mount; null until then and when it cannot be read. */
export function useAiConfig(): AiConfig | null {
  const [config, setConfig] = useState<AiConfig | null>(null);
  useEffect(() => {
    let live = true;
    loadAiConfig()
      .then((c) => live && setConfig(c))
      .catch((e: unknown) => console.error('Failed to load the AI settings', e));
    return () => {
      live = false;
    };
  }, []);
  return config;
}
