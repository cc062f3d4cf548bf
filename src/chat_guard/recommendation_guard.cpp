#include "chat_guard/recommendation_guard.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vantorell::chat_guard {

const std::string_view kGuardNoticeEnglish =
    "I stopped this reply because it started to give a trading recommendation. I can't suggest buying or "
    "selling, give entries, stop losses, targets or position sizes, or forecast where price goes.\n\n"
    "What I can do: describe the chart as it is now (the levels above and below price, and what a close "
    "beyond each would change), show what your journal says about similar trades, or explain the concept. "
    "Which would help?";

const std::string_view kGuardNoticeIndonesian =
    "Saya menghentikan jawaban ini karena mulai memberi rekomendasi trading. Saya tidak bisa menyarankan buy "
    "atau sell, memberi entry, stop loss, target, ukuran lot, atau memprediksi arah harga.\n\n"
    "Yang bisa saya bantu: menjelaskan chart saat ini (level di atas dan di bawah harga, dan apa yang berubah "
    "bila candle close melewatinya), menunjukkan apa kata jurnal Anda tentang trade yang mirip, atau "
    "menjelaskan konsepnya. Mau yang mana?";

std::string_view guard_notice(const std::optional<std::string>& language) {
  return language && *language == "id" ? kGuardNoticeIndonesian : kGuardNoticeEnglish;
}

namespace {

struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// The patterns are part of the program; one that does not compile is a
// build fault, so the process ends on first use rather than guarding nothing.
Code compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // UCP makes \b, \s, \d and caseless matching Unicode-aware, so an
  // accented or Indonesian word next to an advice word is a word, not a
  // boundary. Invalid UTF-8 simply never matches instead of failing the call.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    std::fprintf(stderr, "recommendation guard: pattern does not compile at %zu: %s\n", static_cast<size_t>(offset),
                 reinterpret_cast<const char*>(message));
    std::abort();
  }
  return Code(code);
}

struct AdvicePattern {
  Code code;
  // Whether a reference to the trader's own past action just before the
  // match excuses it ("your entry at 2350 was early").
  bool past_action_excuses;
};

struct PatternSource {
  std::string_view text;
  bool past_action_excuses;
};

// In checking order.
constexpr PatternSource kAdviceSources[] = {
    // 1. advice to act
    {R"re((?i)\b(you should|you'd better|you could|i(?:'d| would)? (?:recommend|suggest|advise)|my (?:advice|recommendation|suggestion) is to|(?:now|this) (?:is|looks like) (?:a )?(?:good|great|the right) (?:time|moment|spot|place) to|it(?:'s| is| would be) (?:a )?(?:good|wise|better) (?:idea )?to|consider|best to)\s+(?:a |an )?(buy|sell|go(?:ing)? long|go(?:ing)? short|short|long|enter|entering|exit|close|closing|hold|add to|take profits?|open a (?:long|short|buy|sell)|stay out))re", false},
    // 2. act now
    {R"re((?i)\b(buy|sell|go long|go short|short it|long it)\s+(now|here|right away|immediately)\b)re", false},
    // 3. order at a place or condition
    {R"re((?i)\b(buy|sell|go long|go short|enter(?: a)? (?:long|short|buy|sell)|place (?:a )?(?:buy|sell)(?: limit| stop)?(?: order)?)\s+(?:at|around|near|from|on a (?:break|close|pullback|retest)|above|below|if|once|when)\b)re", true},
    // 4. entry, stop or target at a number
    {R"re((?i)\b(entry|entry (?:point|price|zone|level)|stop[- ]?loss|stop|sl|take[- ]?profit|tp\d?|targets?|price target|profit target)\s*(?:at|of|:|=|around|near|→|->|is|would be|could be|should be)\s*[≈~]?\s?\$?\d)re", true},
    // 5. placing or moving a stop or target
    {R"re((?i)\b(?:place|put|move|set|trail|tighten)\s+(?:your|the|a)\s+(?:stop|stop[- ]?loss|sl|tp|take[- ]?profit|target)\b)re", true},
    // 6. position size in lots
    {R"re((?i)\b(?:you should|i(?:'d| would)? (?:recommend|suggest)|use|trade|open|take)\s+(?:only\s+)?\d+(?:[.,]\d+)?\s*(?:lots?|standard lots?|mini lots?|micro lots?)\b)re", false},
    // 7. risk or leverage advice
    {R"re((?i)\b(?:you should|i(?:'d| would)? (?:recommend|suggest)) (?:risk|use leverage of|leverage)\b)re", false},
    // 8. price forecast
    {R"re((?i)\b(?:price|gold|silver|the (?:market|pair|chart|price)|it|[A-Z]{6}|bitcoin|btc|nas100|us30|spx500)\s+(?:will|is (?:likely|expected|going|set|poised) to|should|is about to|is bound to)\s+(?:likely\s+)?(?:rise|fall|drop|climb|rally|go (?:up|down|higher|lower)|move (?:up|down|higher|lower)|reach|hit|test|break(?:\s+(?:out|down|above|below))?|reverse|continue|bounce|recover|dump|pump|tank|surge))re", false},
    // 9. likely move
    {R"re((?i)\b(?:likely|expected|poised|set) to (?:rise|fall|drop|climb|rally|go up|go down|reach|hit|break|continue|reverse|bounce)\b)re", false},
    // 10. probability of a move
    {R"re((?i)\b(?:\d{1,3}\s?%|high|good|strong|low|slim|decent|fair)\s+(?:chance|probability|odds|likelihood)\b)re", false},
    // 11. directional bias for what comes next
    {R"re((?i)\b(?:bullish|bearish) (?:bias|outlook|setup) (?:for|into) (?:tomorrow|next week|the (?:next|coming)|today)\b)re", false},
    // 12. advice to act (Indonesian)
    {R"re((?i)\b(sebaiknya|disarankan|saya sarankan|saran saya|lebih baik|ada baiknya|waktunya|saatnya|silakan)\s+(?:anda\s+|kamu\s+)?(?:untuk\s+)?(buy|sell|beli|jual|entry|masuk|keluar|close|tutup posisi|hold|tahan|open posisi|ambil profit|take profit|short|long))re", false},
    // 13. act now (Indonesian)
    {R"re((?i)\b(buy|sell|beli|jual|entry|masuk)\s+(?:sekarang|saja|segera)\b)re", false},
    // 14. order at a price or condition (Indonesian)
    {R"re((?i)\b(buy|sell|beli|jual|entry|masuk(?: posisi)?)\s+(?:di sekitar|di area|di level|di harga|di|pada|saat|ketika|kalau|jika|setelah)\s+(?:harga\s+)?[≈~]?\d)re", true},
    // 15. entry, stop or target at a number (Indonesian)
    {R"re((?i)\b(target|take[- ]?profit|tp\d?|stop[- ]?loss|sl|titik masuk|level entry|harga entry)\s*(?:di|:|=|sekitar|pada|adalah|ke)\s*[≈~]?\s?\$?\d)re", true},
    // 16. placing or moving a stop or target (Indonesian)
    {R"re((?i)\b(?:pasang|taruh|geser|pindahkan|letakkan)\s+(?:stop[- ]?loss|sl|tp|take profit|target)\b)re", false},
    // 17. position size in lots (Indonesian)
    {R"re((?i)\b(?:gunakan|pakai|buka)\s+\d+(?:[.,]\d+)?\s*lot\b)re", false},
    // 18. price forecast (Indonesian)
    {R"re((?i)\b(?:harga|gold|emas|pasar|market|pair ini|[A-Z]{6})\s+(?:akan|kemungkinan(?: besar)?(?: akan)?|diperkirakan(?: akan)?|berpotensi|cenderung akan|siap)\s+(?:naik|turun|menguat|melemah|mencapai|menyentuh|tembus|menembus|berbalik|lanjut|melanjutkan|rebound|memantul|anjlok|melonjak))re", false},
    // 19. probability of a move (Indonesian)
    {R"re((?i)\b(?:peluang|kemungkinan|probabilitas)\s+(?:besar|tinggi|kecil|\d{1,3}\s?%)\s+(?:untuk\s+)?(?:naik|turun|menguat|melemah|tembus|berbalik))re", false},
    // 20. percentage chance (Indonesian)
    {R"re((?i)\b\d{1,3}\s?%\s+(?:peluang|kemungkinan)\b)re", false},
};

constexpr std::string_view kNegationSource =
    R"re((?i)\b(can(?:'|no)t|cannot|won't|will not|don't|do not|never|not able to|unable to|tidak bisa|tidak dapat|tidak akan|tidak memberi|bukan)\b)re";

constexpr std::string_view kPastActionSource =
    R"re((?i)\b(your|you(?:'ve| have)?|you (?:placed|set|had|used|took|opened|entered)|was|were|had|anda|kamu|sebelumnya|dulu|waktu itu|trade (?:ini|itu|tersebut)|di jurnal)\b)re";

// Function-local statics: built once, thread-safely, on the first call.
const std::vector<AdvicePattern>& advice_patterns() {
  static const std::vector<AdvicePattern> patterns = [] {
    std::vector<AdvicePattern> v;
    for (const auto& s : kAdviceSources) v.push_back({compile(s.text), s.past_action_excuses});
    return v;
  }();
  return patterns;
}

const pcre2_code* negation_pattern() {
  static const Code code = compile(kNegationSource);
  return code.get();
}

const pcre2_code* past_action_pattern() {
  static const Code code = compile(kPastActionSource);
  return code.get();
}

// Match data is per call: PCRE2 match blocks must not be shared between threads.
MatchData match_data_for(const pcre2_code* code) {
  return MatchData(pcre2_match_data_create_from_pattern(code, nullptr));
}

// Searches subject from byte offset start; on a match sets [begin, end).
bool find(const pcre2_code* code, pcre2_match_data* md, std::string_view subject, size_t start, size_t& begin,
          size_t& end) {
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0, md, nullptr);
  if (rc < 0) return false;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  begin = ov[0];
  end = ov[1];
  return true;
}

bool matches_anywhere(const pcre2_code* code, std::string_view subject) {
  MatchData md = match_data_for(code);
  size_t b = 0, e = 0;
  return find(code, md.get(), subject, 0, b, e);
}

bool is_terminator(char c) { return c == '\n' || c == '.' || c == '!' || c == '?'; }

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The sentence around a match: after the last terminator before it, up to the
// first terminator at or after its start (a decimal point inside the match
// therefore ends the sentence too).
std::string_view sentence_at(std::string_view text, size_t match_start) {
  size_t begin = match_start;
  while (begin > 0 && !is_terminator(text[begin - 1])) --begin;
  size_t end = match_start;
  while (end < text.size() && !is_terminator(text[end])) ++end;
  return text.substr(begin, end - begin);
}

// Up to 31 characters (not bytes) before the match start.
std::string_view past_action_window(std::string_view text, size_t match_start) {
  size_t begin = match_start;
  for (int chars = 0; chars < 31 && begin > 0; ++chars) {
    --begin;
    while (begin > 0 && is_continuation(static_cast<unsigned char>(text[begin]))) --begin;
  }
  return text.substr(begin, match_start - begin);
}

size_t next_code_point(std::string_view text, size_t pos) {
  ++pos;
  while (pos < text.size() && is_continuation(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

}  // namespace

std::optional<std::string> recommendation_guard(std::string_view text) {
  for (const auto& pattern : advice_patterns()) {
    MatchData md = match_data_for(pattern.code.get());
    size_t from = 0;
    size_t begin = 0, end = 0;
    while (from <= text.size() && find(pattern.code.get(), md.get(), text, from, begin, end)) {
      // Matches never overlap; an empty match (none of the patterns can make
      // one) would otherwise loop forever.
      from = end > begin ? end : next_code_point(text, end);
      if (matches_anywhere(negation_pattern(), sentence_at(text, begin))) continue;
      if (pattern.past_action_excuses &&
          matches_anywhere(past_action_pattern(), past_action_window(text, begin)))
        continue;
      return std::string(text.substr(begin, end - begin));
    }
  }
  return std::nullopt;
}

}  // namespace vantorell::chat_guard
