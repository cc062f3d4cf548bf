#pragma once
// UTF-8, read one way everywhere: a JSON string, a file name, a text column,
// a provider's reply and a form-encoded value all meet the same rule, so a
// byte sequence is never text in one place and damage in another.
//
// The rule is Unicode's well-formed UTF-8: overlong forms, surrogates
// (U+D800..U+DFFF) and anything past U+10FFFF are invalid. Where damaged text
// must still be shown, each maximal subpart of an invalid sequence (the
// longest start that could have begun a valid one, or else a single byte)
// becomes one U+FFFD, as browsers and JSON writers do, so the same bytes give
// the same replacement text whichever module shows them.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantorell::platform::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;
inline constexpr std::string_view kReplacementText = "\xEF\xBF\xBD";

// One step through a text: the code point at a position and the bytes it
// takes. An invalid sequence is a step too: U+FFFD over its maximal subpart.
struct Step {
  char32_t code_point;
  size_t size;  // at least 1
  bool valid;
};

// The code point that starts at `text[at]` (`at` < text.size()). Inline: the
// JSON reader checks every non-ASCII character of a request body with it.
inline Step decode(std::string_view text, size_t at) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  // The sequence's length and the range its second byte must fall in: the
  // narrowed ranges after E0, ED, F0 and F4 are what rule out overlong forms,
  // surrogates and values past U+10FFFF; later bytes are any continuation.
  // C0, C1 and F5..FF start nothing: every sequence they could begin is
  // overlong or too large.
  size_t size;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }
  char32_t cp = lead & (0x7F >> size);
  const size_t left = text.size() - at;
  for (size_t k = 1; k < size; ++k) {
    if (k >= left || byte(k) < low || byte(k) > high) return {kReplacement, k, false};
    cp = (cp << 6) | (byte(k) & 0x3F);
    low = 0x80, high = 0xBF;
  }
  return {cp, size, true};
}

// Whether the whole text is well-formed UTF-8.
bool valid(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD.
std::string lossy(std::string_view text);

// A path as text to show: a name that is not valid UTF-8 is shown with
// replacement characters.
inline std::string path_text(const std::filesystem::path& p) { return lossy(p.native()); }

// The text's code points, invalid sequences as U+FFFD.
std::u32string code_points(std::string_view text);

// Appends one code point (at most U+10FFFF, not a surrogate) as UTF-8.
void append(std::string& out, char32_t cp);
std::string encode(std::u32string_view code_points);

// The text cut after `limit` characters, with "…" when anything was cut. An
// invalid sequence counts as the one U+FFFD it is shown as.
std::string clip(std::string_view text, size_t limit);

// The text without Unicode white space (the White_Space property) at either
// end. Invalid sequences are not space and stay as they are.
std::string_view trim(std::string_view text);

}  // namespace vantorell::platform::utf8
