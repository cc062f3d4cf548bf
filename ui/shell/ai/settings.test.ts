import { describe, expect, it } from 'vitest';
import { toProviderConfig, type AiConfig } from './config';
import { aiSourceLabel, effectiveAiDepth, keyedProviders, providerShortName } from './settings';

describe('AI settings helpers', () => {
  it.each([
    ['chatgpt', 'ChatGPT'],
    ['openai', 'OpenAI-compatible'],
    ['local', 'Local'],
    ['anthropic', 'Anthropic'],
  ])('short name of %s', (kind, name) => {
    expect(providerShortName(kind)).toBe(name);
  });

  it('names a local model as Local and a cloud one by its short name', () => {
    expect(aiSourceLabel('local')).toBe('Local');
    expect(aiSourceLabel('gemini')).toBe('Gemini');
  });

  it.each([
    [{ kind: 'anthropic', model: 'm', baseUrl: '' }, 'auto', 'full'],
    [{ kind: 'local', model: 'm', baseUrl: '' }, 'auto', 'basic'],
    [{ kind: 'none', model: '', baseUrl: '' }, 'auto', 'basic'],
    [{ kind: 'local', model: 'm', baseUrl: '' }, 'full', 'full'],
    [{ kind: 'gemini', model: 'm', baseUrl: '' }, 'basic', 'basic'],
  ] as const)('depth of %o set to %s is %s', (config, depth, level) => {
    expect(effectiveAiDepth(config as AiConfig, depth)).toBe(level);
  });

  it('lists the four keyed providers in catalogue order', () => {
    expect(keyedProviders).toEqual(['chatgpt', 'gemini', 'openai', 'anthropic']);
  });

  it('sends the fixed Gemini base whatever was stored, and no address for an empty one', () => {
    expect(toProviderConfig({ kind: 'gemini', model: 'g', baseUrl: 'http://elsewhere/v1' }).baseUrl).toBe(
      'https://generativelanguage.googleapis.com/v1beta/openai',
    );
    expect(toProviderConfig({ kind: 'local', model: 'q', baseUrl: '' }).baseUrl).toBeNull();
    expect(() => toProviderConfig({ kind: 'none', model: '', baseUrl: '' })).toThrow('No AI provider is set up.');
  });
});
