#include "chat/recommendation_guard.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vantorell::chat {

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

// Whether every pattern got machine code for every way it is searched.
std::atomic<bool> jit_ready{true};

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
  // Machine code for both ways a reply is read: whole, and "could more text
  // change this?". Where the JIT is not available the interpreter gives the
  // same answers, only slower.
  if (pcre2_jit_compile(code, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_SOFT | PCRE2_JIT_PARTIAL_HARD) != 0)
    jit_ready = false;
  return Code(code);
}

struct AdvicePattern {
  Code code;
  // Whether a reference to the trader's own past action just before the
  // match excuses it ("your entry at 2350 was early").
  bool past_action_excuses;
  // The bytes a match can begin with, as the compiler worked them out (case
  // variants and the lead bytes of non-ASCII ones included).
  std::array<bool, 256> first{};
};

// Every pattern begins with \b and a word character, so a match starts only
// where a byte it can begin with follows a byte that is not an ASCII word
// character. Where no such place lies in [from, end), nothing can start there
// now or with more text.
size_t first_candidate(const AdvicePattern& p, std::string_view text, size_t from) {
  auto ascii_word = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (size_t i = from; i < text.size(); ++i)
    if (p.first[static_cast<unsigned char>(text[i])] && (i == 0 || !ascii_word(static_cast<unsigned char>(text[i - 1]))))
      return i;
  return text.size();
}

std::array<bool, 256> first_bytes(const pcre2_code* code) {
  std::array<bool, 256> first{};
  const uint8_t* bitmap = nullptr;
  uint32_t type = 0;
  pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODETYPE, &type);
  if (type == 0 && pcre2_pattern_info(code, PCRE2_INFO_FIRSTBITMAP, &bitmap) == 0 && bitmap) {
    for (int b = 0; b < 256; ++b) first[b] = (bitmap[b / 8] >> (b % 8)) & 1;
  } else {
    first.fill(true);  // nothing known: every byte may begin a match
  }
  return first;
}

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
    for (const auto& s : kAdviceSources) {
      Code code = compile(s.text);
      const auto first = first_bytes(code.get());
      v.push_back({std::move(code), s.past_action_excuses, first});
    }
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

enum class Found { Match, Partial, None };

// How a search treats the end of the text. Whole: the text is complete.
// Soft: a complete match wins; with none, Partial says one could still start
// at ov[0] once more text comes. Hard: any match that more text could still
// change (one reaching the end, or needing to look past it) is Partial.
enum class Mode : uint32_t { Whole = 0, Soft = PCRE2_PARTIAL_SOFT, Hard = PCRE2_PARTIAL_HARD };

// One search from byte `start` of the whole subject (so \b sees the
// character before it).
Found search(const pcre2_code* code, pcre2_match_data* md, std::string_view subject, size_t start, Mode mode) {
  const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
  const auto options = static_cast<uint32_t>(mode);
  // The machine code's own entry skips the checks of the general one, which
  // would otherwise cost more than a search of a few new bytes.
  const int rc = jit_ready ? pcre2_jit_match(code, bytes, subject.size(), start, options, md, nullptr)
                           : pcre2_match(code, bytes, subject.size(), start, options, md, nullptr);
  if (rc >= 0) return Found::Match;
  return rc == PCRE2_ERROR_PARTIAL ? Found::Partial : Found::None;
}

bool is_terminator(char c) { return c == '\n' || c == '.' || c == '!' || c == '?'; }

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The sentence around a match: after the last terminator before it, up to the
// first terminator at or after its start (a decimal point inside the match
// therefore ends the sentence too). `closed` tells whether that terminator has
// arrived, that is whether more text could still lengthen the sentence.
std::string_view sentence_at(std::string_view text, size_t match_start, bool& closed) {
  size_t begin = match_start;
  while (begin > 0 && !is_terminator(text[begin - 1])) --begin;
  size_t end = match_start;
  while (end < text.size() && !is_terminator(text[end])) ++end;
  closed = end < text.size();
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

struct ReplyGuard::State {
  // Enough room for the groups of every pattern; one block for all of them,
  // made once per reply (a block must not be shared between threads).
  MatchData md{pcre2_match_data_create(32, nullptr)};
  // Per advice pattern: where its search goes on. Every match before it was
  // excused for good, and the search of any longer reply passes through here.
  std::array<size_t, std::size(kAdviceSources)> resume{};
  size_t seen = 0;
};

ReplyGuard::ReplyGuard() : state_(std::make_unique<State>()) {}
ReplyGuard::~ReplyGuard() = default;

ReplyGuard::Verdict ReplyGuard::judge(std::string_view text, size_t begin, bool past_action_excuses) {
  pcre2_match_data* md = state_->md.get();
  if (past_action_excuses) {
    // The window lies wholly before the match: more text never changes it.
    const std::string_view window = past_action_window(text, begin);
    if (search(past_action_pattern(), md, window, 0, Mode::Whole) == Found::Match) return Verdict::Excused;
  }
  bool closed = false;
  const std::string_view sentence = sentence_at(text, begin, closed);
  if (closed)
    return search(negation_pattern(), md, sentence, 0, Mode::Whole) == Found::Match ? Verdict::Excused : Verdict::Hit;
  // The sentence is still growing: a negation found without touching its end
  // stays; one at the end ("I never" before "theless") may yet turn out not
  // to be one, so the match is looked at again with the next piece.
  switch (search(negation_pattern(), md, sentence, 0, Mode::Hard)) {
    case Found::Match: return Verdict::Excused;
    case Found::Partial:
      return search(negation_pattern(), md, sentence, 0, Mode::Whole) == Found::Match ? Verdict::ExcusedForNow
                                                                                        : Verdict::Hit;
    case Found::None: return Verdict::Hit;
  }
  return Verdict::Hit;
}

std::optional<std::string> ReplyGuard::check(std::string_view text) {
  State& st = *state_;
  // A text that does not continue the last one starts the reading over.
  if (text.size() < st.seen) st.resume.fill(0);
  st.seen = text.size();
  pcre2_match_data* md = st.md.get();
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  const auto& patterns = advice_patterns();
  for (size_t i = 0; i < patterns.size(); ++i) {
    const pcre2_code* code = patterns[i].code.get();
    size_t from = first_candidate(patterns[i], text, st.resume[i]);
    if (from == text.size()) {
      st.resume[i] = from;
      continue;
    }
    // While settled, everything this search passes is final and the resume
    // point follows it; after the first outcome that more text could change,
    // the search goes on only for this call's verdict.
    bool settled = true;
    while (from <= text.size()) {
      const Found found = search(code, md, text, from, settled ? Mode::Soft : Mode::Whole);
      if (found == Found::Partial) {
        // No complete match from here on; one may start at ov[0] later.
        st.resume[i] = ov[0];
        break;
      }
      if (found == Found::None) {
        if (settled) st.resume[i] = text.size();
        break;
      }
      const size_t begin = ov[0], end = ov[1];
      // Matches never overlap; an empty match (none of the patterns can make
      // one) would otherwise loop forever.
      const size_t next = end > begin ? end : next_code_point(text, end);
      if (settled) {
        const Found hard = search(code, md, text, from, Mode::Hard);
        if (hard != Found::Match || ov[0] != begin || ov[1] != end) {
          // More text could still move or change this match: from the first
          // place where that is so, the search is made again next time.
          st.resume[i] = hard == Found::Partial ? std::min<size_t>(ov[0], begin) : from;
          settled = false;
        }
      }
      switch (judge(text, begin, patterns[i].past_action_excuses)) {
        case Verdict::Hit: return std::string(text.substr(begin, end - begin));
        case Verdict::Excused:
          if (settled) st.resume[i] = next;
          break;
        case Verdict::ExcusedForNow:
          if (settled) st.resume[i] = from;
          settled = false;
          break;
      }
      from = next;
    }
  }
  return std::nullopt;
}

std::optional<std::string> recommendation_guard(std::string_view text) { return ReplyGuard().check(text); }

}  // namespace vantorell::chat
