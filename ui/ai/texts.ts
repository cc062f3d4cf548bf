// Texts of the AI provider settings and of the note under a local model's answers.
import type { TextTable } from '../i18n/types';

export const en: TextTable = {
  'provider.none': 'None — AI features off',
  'provider.localHint': 'A vision model you have pulled, e.g. qwen2.5vl:3b',
  'provider.chatgptHint': 'A vision-capable OpenAI model, e.g. gpt-4o',
  'provider.geminiHint': 'A Gemini model with vision, e.g. gemini-2.5-flash',
  'provider.openaiHint': 'The model name as your server lists it',
  'provider.anthropicHint': 'A Claude model with vision',
  'provider.chatgptApiNotice': 'Uses your OpenAI API key. API usage is billed separately from your ChatGPT plan.',
  'provider.geminiApiNotice': 'Uses your Gemini API key from Google AI Studio. Gemini API quotas and billing apply.',
  'provider.geminiKeyPlaceholder': 'AIza…',
  'provider.provider': 'Provider',
  'provider.providerDesc': 'Where screenshots and notes are sent for analysis',
  'provider.serverUrl': 'Server address',
  'provider.serverUrlLocal': 'Ollama default; LM Studio uses http://localhost:1234/v1',
  'provider.serverUrlCloud': 'The API base of your OpenAI-compatible service',
  'provider.model': 'Model',
  'provider.modelPlaceholder': 'Model name',
  'provider.depth': 'Analysis depth',
  'provider.depth.auto': 'Auto',
  'provider.depth.basic': 'Basic',
  'provider.depth.full': 'Full',
  'provider.depthAuto':
    'Now: {level}. Full (key zones and the levels above and below, read from the screenshots) for cloud APIs; Basic (explains the levels) for local models. Both draw the trend lines and chart pattern.',
  'provider.depthFixed': '{level} for every provider. Full sends the screenshots and needs a capable vision model.',
  'provider.apiKey': 'API key',
  'provider.apiKeyDesc': 'Stored in {keychain} — never in the app database',
  'provider.savedInKeychain': 'Saved in {keychain}',
  'provider.testing': 'Testing…',
  'provider.test': 'Test connection',
  'provider.contacting': 'Contacting {target}…',
  'provider.localServer': 'the local server',
  'provider.serverFound': 'Server found · waiting for the model',
  'provider.waitingReply': 'Waiting for a reply',
  'provider.firstRequest':
    'The first request loads the model into memory and can take 1–2 minutes. After that, replies take seconds.',
  'provider.connectedIn': '✓ Connected · responded in {s}s',
  'provider.checkedAt': 'Checked {time} · rechecks every minute',
  'provider.cloudNotice':
    'Screenshots and notes you analyze are sent to {provider}. Nothing is sent until you click Analyze. Choose Local to keep everything on this computer.',
  'provider.localNotice':
    'Everything stays on this computer. Ollama or LM Studio must be running with a vision model — for example: ollama pull qwen2.5vl:3b',
  'provider.localQuality':
    'Small models around 3B, such as qwen2.5vl:3b, can misread charts and mix up levels. For better analysis, choose a cloud provider above and use your own API key.',
  'settings.card.aiSetup': 'Provider & model',
};

export const id: TextTable = {
  'provider.none': 'Tidak ada — fitur AI mati',
  'provider.localHint': 'Model vision yang sudah Anda unduh, mis. qwen2.5vl:3b',
  'provider.chatgptHint': 'Model OpenAI dengan vision, mis. gpt-4o',
  'provider.geminiHint': 'Model Gemini dengan vision, mis. gemini-2.5-flash',
  'provider.openaiHint': 'Nama model seperti yang tercantum di server Anda',
  'provider.anthropicHint': 'Model Claude dengan vision',
  'provider.chatgptApiNotice': 'Memakai API key OpenAI Anda. Pemakaian API ditagih terpisah dari paket ChatGPT Anda.',
  'provider.geminiApiNotice': 'Memakai API key Gemini dari Google AI Studio. Kuota dan tagihan Gemini API berlaku.',
  'provider.geminiKeyPlaceholder': 'AIza…',
  'provider.provider': 'Penyedia',
  'provider.providerDesc': 'Ke mana screenshot dan catatan dikirim untuk dianalisis',
  'provider.serverUrl': 'Alamat server',
  'provider.serverUrlLocal': 'Bawaan Ollama; LM Studio memakai http://localhost:1234/v1',
  'provider.serverUrlCloud': 'Alamat API layanan kompatibel OpenAI Anda',
  'provider.model': 'Model',
  'provider.modelPlaceholder': 'Nama model',
  'provider.depth': 'Kedalaman analisis',
  'provider.depth.auto': 'Otomatis',
  'provider.depth.basic': 'Dasar',
  'provider.depth.full': 'Lengkap',
  'provider.depthAuto':
    'Sekarang: {level}. Lengkap (zona kunci dan level di atas serta di bawah, dibaca dari screenshot) untuk API cloud; Dasar (menjelaskan level) untuk model lokal. Keduanya menggambar garis tren dan pola chart.',
  'provider.depthFixed': '{level} untuk semua penyedia. Lengkap mengirim screenshot dan butuh model vision yang mumpuni.',
  'provider.apiKey': 'API key',
  'provider.apiKeyDesc': 'Disimpan di {keychain} — tidak pernah di database aplikasi',
  'provider.savedInKeychain': 'Tersimpan di {keychain}',
  'provider.testing': 'Menguji…',
  'provider.test': 'Uji koneksi',
  'provider.contacting': 'Menghubungi {target}…',
  'provider.localServer': 'server lokal',
  'provider.serverFound': 'Server ditemukan · menunggu model',
  'provider.waitingReply': 'Menunggu balasan',
  'provider.firstRequest':
    'Permintaan pertama memuat model ke memori dan bisa makan 1–2 menit. Setelah itu, balasan hanya beberapa detik.',
  'provider.connectedIn': '✓ Tersambung · menjawab dalam {s} dtk',
  'provider.checkedAt': 'Dicek {time} · dicek ulang tiap menit',
  'provider.cloudNotice':
    'Screenshot dan catatan yang Anda analisis dikirim ke {provider}. Tidak ada yang dikirim sebelum Anda klik Analisis. Pilih Lokal agar semuanya tetap di komputer ini.',
  'provider.localNotice':
    'Semuanya tetap di komputer ini. Ollama atau LM Studio harus berjalan dengan model vision — misalnya: ollama pull qwen2.5vl:3b',
  'provider.localQuality':
    'Model kecil sekitar 3B, seperti qwen2.5vl:3b, bisa salah membaca chart dan tertukar level. Untuk analisis lebih baik, pilih penyedia cloud di atas dan pakai API key Anda sendiri.',
  'settings.card.aiSetup': 'Penyedia & model',
};
