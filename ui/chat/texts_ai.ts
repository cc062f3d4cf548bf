// The provider names and set-up links every AI page shows. They belong with
// the AI settings section; they live here until that section exists, and
// move there with it (one key, one module).
import type { TextTable } from '../i18n/types';

export const en: TextTable = {
  'provider.local': 'Local (Ollama / LM Studio)',
  'provider.chatgpt': 'ChatGPT (OpenAI API)',
  'provider.gemini': 'Gemini (Google AI API)',
  'provider.openai': 'OpenAI-compatible (OpenAI, OpenRouter…)',
  'provider.anthropic': 'Anthropic (Claude)',
  'patterns.ai.local': 'Local',
  'ai.setupLink': 'Set up in Settings →',
  'ai.localQuality': 'Local models, especially small ones around 3B, can misread charts and mix up levels. Check the numbers yourself.',
  'ai.localQualityLink': 'For better analysis, use a cloud AI →',
};

export const id: TextTable = {
  'provider.local': 'Lokal (Ollama / LM Studio)',
  'provider.chatgpt': 'ChatGPT (OpenAI API)',
  'provider.gemini': 'Gemini (Google AI API)',
  'provider.openai': 'Kompatibel OpenAI (OpenAI, OpenRouter…)',
  'provider.anthropic': 'Anthropic (Claude)',
  'patterns.ai.local': 'Lokal',
  'ai.setupLink': 'Atur di Pengaturan →',
  'ai.localQuality': 'Model lokal, terutama yang kecil sekitar 3B, bisa salah membaca chart dan tertukar level. Periksa angkanya sendiri.',
  'ai.localQualityLink': 'Untuk analisis lebih baik, pakai AI cloud →',
};
