// Texts of the AI Analysis page: its header, notices, cards, chart labels and
// disclaimer, the price chart's open-high-low-close legend aside. The three
// `patterns.` keys are the ones this page shares with Similar Patterns.
import type { TextTable } from '../i18n/types';

export const en: TextTable = {
  'analysis.subtitle': 'Structure and levels calculated from your MT5 candles — AI explains them',
  'analysis.emptyTitle': 'No {symbol} candles to analyze yet',
  'analysis.emptyBody':
    'AI Analysis reads structure and levels from your imported candles. Import at least {min} {symbol} candles of one timeframe from MetaTrader 5 first.',
  'analysis.choosePair': 'Choose a pair to analyze',
  'analysis.choosePairBody': 'AI Analysis reads one pair at a time. Pick a pair at the top of the window.',
  'analysis.chooseScreenshot': 'Read a Screenshot',
  'analysis.explaining': 'Explaining… {s}s',
  'analysis.latestCandle': 'Latest candle',
  'analysis.shotBefore':
    'Your {symbol} {tf} candles start {edge}, after this screenshot ({shot}). Import older candles to read it — showing the latest candle instead.',
  'analysis.shotAfter':
    'Your {symbol} {tf} candles end {edge}, before this screenshot ({shot}). Import newer candles to read it — showing the latest candle instead.',
  'analysis.shotPartial':
    "Your {symbol} {tf} data ends {edge}, {n} candles before this screenshot ({shot}), so this read is from the last candle you have and leaves out similar patterns. Import newer candles to read the screenshot's own moment.",
  'analysis.patternsNeedChartTime': "Similar patterns need candles up to the screenshot's time. Import newer candles to search from it.",
  'analysis.fromShotAt': 'Screenshot {time}',
  'analysis.legend.support': 'Support zone',
  'analysis.legend.resistance': 'Resistance zone',
  'analysis.legend.source': 'Calculated from your candles, not drawn by AI',
  'analysis.trendRead': 'Trend Read',
  'analysis.aiExplanation': 'AI explanation',
  'analysis.factsOnly': 'facts above only',
  'analysis.explainHint': 'Click Explain with AI to have these facts put into plain words.',
  'analysis.connectHint': 'Connect an AI provider to have these facts put into plain words.',
  'analysis.scenarios': 'Levels to Watch',
  'analysis.watch.note': 'Both sides are shown on purpose — this describes the chart, not where price will go.',
  'analysis.openChecklist': 'Open Pre-Trade Checklist',
  'analysis.patternsSay': 'Similar past windows',
  'analysis.patternsSplit': 'In your history: {c} continued · {v} reversed · {s} sideways ({n} windows)',
  'analysis.patternsNote': 'Windows of your own candles shaped like the last 30, with the same market structure. A record of the past, not a forecast.',
  'analysis.view': 'View',
  'analysis.noPatterns': 'Not enough history for a pattern search yet.',
  'analysis.noSimilarWindows': 'No past window in your history looks like this one yet.',
  'analysis.searchingPatterns': 'Searching similar patterns…',
  'analysis.loading': 'Loading your candles…',
  'analysis.disclaimer':
    'Structure and levels are calculated from your candles; the AI only explains them. For journaling and review — not investment advice or a recommendation to buy or sell. Past patterns do not predict future results.',
  'analysis.chart.resistance': 'Resistance {a} – {b}',
  'analysis.chart.support': 'Support zone {a} – {b}',
  'analysis.chart.hl': 'Last higher low {price}',
  'analysis.chart.lh': 'Last lower high {price}',
  'analysis.chart.rangeHigh': 'Range high {price}',
  'analysis.chart.rangeLow': 'Range low {price}',

  'patterns.goMarketData': 'Go to Market Data',
  'patterns.useLatest': 'Use Latest',
  'patterns.ai.explain': 'Explain with AI',
};

export const id: TextTable = {
  'analysis.subtitle': 'Struktur dan level dihitung dari candle MT5 Anda — AI menjelaskannya',
  'analysis.emptyTitle': 'Belum ada candle {symbol} untuk dianalisis',
  'analysis.emptyBody':
    'Analisis AI membaca struktur dan level dari candle yang Anda impor. Impor dulu minimal {min} candle {symbol} dari satu timeframe MetaTrader 5.',
  'analysis.choosePair': 'Pilih pair untuk dianalisis',
  'analysis.choosePairBody': 'Analisis AI membaca satu pair sekaligus. Pilih pair di bagian atas jendela.',
  'analysis.chooseScreenshot': 'Baca Screenshot',
  'analysis.explaining': 'Menjelaskan… {s} dtk',
  'analysis.latestCandle': 'Candle terakhir',
  'analysis.shotBefore':
    'Candle {symbol} {tf} Anda dimulai {edge}, setelah screenshot ini ({shot}). Impor candle yang lebih lama untuk membacanya — yang ditampilkan candle terakhir.',
  'analysis.shotAfter':
    'Candle {symbol} {tf} Anda berakhir {edge}, sebelum screenshot ini ({shot}). Impor candle yang lebih baru untuk membacanya — yang ditampilkan candle terakhir.',
  'analysis.shotPartial':
    'Data {symbol} {tf} Anda berakhir {edge}, {n} candle sebelum screenshot ini ({shot}), jadi bacaan ini dari candle terakhir yang Anda punya dan tanpa pola serupa. Impor candle yang lebih baru untuk membaca saat screenshot itu sendiri.',
  'analysis.patternsNeedChartTime': 'Pola serupa butuh candle sampai waktu screenshot. Impor candle yang lebih baru untuk mencari dari sana.',
  'analysis.fromShotAt': 'Screenshot {time}',
  'analysis.legend.support': 'Zona support',
  'analysis.legend.resistance': 'Zona resistance',
  'analysis.legend.source': 'Dihitung dari candle Anda, bukan digambar AI',
  'analysis.trendRead': 'Bacaan Tren',
  'analysis.aiExplanation': 'Penjelasan AI',
  'analysis.factsOnly': 'hanya fakta di atas',
  'analysis.explainHint': 'Klik Jelaskan dengan AI agar fakta ini ditulis dengan bahasa sederhana.',
  'analysis.connectHint': 'Hubungkan penyedia AI agar fakta ini ditulis dengan bahasa sederhana.',
  'analysis.scenarios': 'Level yang Diperhatikan',
  'analysis.watch.note': 'Kedua sisi sengaja ditampilkan — ini menggambarkan chart, bukan ke mana harga akan bergerak.',
  'analysis.openChecklist': 'Buka Checklist Sebelum Trade',
  'analysis.patternsSay': 'Jendela serupa di masa lalu',
  'analysis.patternsSplit': 'Dalam riwayat Anda: {c} berlanjut · {v} berbalik · {s} sideways ({n} jendela)',
  'analysis.patternsNote': 'Jendela dari candle Anda sendiri yang bentuknya mirip 30 candle terakhir, dengan struktur pasar yang sama. Catatan masa lalu, bukan prediksi.',
  'analysis.view': 'Lihat',
  'analysis.noPatterns': 'Riwayat belum cukup untuk mencari pola.',
  'analysis.noSimilarWindows': 'Belum ada jendela di riwayat Anda yang mirip dengan ini.',
  'analysis.searchingPatterns': 'Mencari pola serupa…',
  'analysis.loading': 'Memuat candle Anda…',
  'analysis.disclaimer':
    'Struktur dan level dihitung dari candle Anda; AI hanya menjelaskannya. Untuk jurnal dan evaluasi — bukan saran investasi atau rekomendasi untuk membeli atau menjual. Pola masa lalu tidak memprediksi hasil di masa depan.',
  'analysis.chart.resistance': 'Resistance {a} – {b}',
  'analysis.chart.support': 'Zona support {a} – {b}',
  'analysis.chart.hl': 'Higher low terakhir {price}',
  'analysis.chart.lh': 'Lower high terakhir {price}',
  'analysis.chart.rangeHigh': 'Batas atas range {price}',
  'analysis.chart.rangeLow': 'Batas bawah range {price}',

  'patterns.goMarketData': 'Buka Data Pasar',
  'patterns.useLatest': 'Pakai Terbaru',
  'patterns.ai.explain': 'Jelaskan dengan AI',
};
