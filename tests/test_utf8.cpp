// The one UTF-8 rule: well-formed sequences decode, overlong forms,
// surrogates, values past U+10FFFF and cut sequences do not, damaged text is
// shown with one U+FFFD per maximal subpart, and trimming knows Unicode's
// white space.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "shell/json.h"

namespace utf8 = vantorell::platform::utf8;

namespace {

std::string hex(std::string_view bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

const std::string R(utf8::kReplacementText);

TEST(Utf8, DecodesOneStepAtATime) {
  struct Case {
    const char* what;
    std::string bytes;
    char32_t code_point;  // U+FFFD for an invalid step
    size_t size;          // the bytes the first step takes
    bool valid;
  };
  const Case cases[] = {
      // Well-formed, at the edges of each length and of each narrowed range.
      {"ASCII", "A", 0x41, 1, true},
      {"NUL", std::string(1, '\0'), 0, 1, true},
      {"DEL", "\x7F", 0x7F, 1, true},
      {"smallest of two bytes", "\xC2\x80", 0x80, 2, true},
      {"largest of two bytes", "\xDF\xBF", 0x7FF, 2, true},
      {"smallest of three bytes", "\xE0\xA0\x80", 0x800, 3, true},
      {"euro sign", "\xE2\x82\xAC", 0x20AC, 3, true},
      {"just below the surrogates", "\xED\x9F\xBF", 0xD7FF, 3, true},
      {"just above the surrogates", "\xEE\x80\x80", 0xE000, 3, true},
      {"largest of three bytes", "\xEF\xBF\xBF", 0xFFFF, 3, true},
      {"smallest of four bytes", "\xF0\x90\x80\x80", 0x10000, 4, true},
      {"emoji", "\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"in a middle plane", "\xF3\xBF\xBF\xBF", 0xFFFFF, 4, true},
      {"largest code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"only the first character is read", "\xC3\xA9x", 0xE9, 2, true},
      // Overlong forms.
      {"overlong NUL", "\xC0\x80", 0xFFFD, 1, false},
      {"overlong DEL", "\xC1\xBF", 0xFFFD, 1, false},
      {"overlong slash in three bytes", "\xE0\x80\xAF", 0xFFFD, 1, false},
      {"overlong U+07FF", "\xE0\x9F\xBF", 0xFFFD, 1, false},
      {"overlong U+FFFF", "\xF0\x8F\xBF\xBF", 0xFFFD, 1, false},
      // Surrogates.
      {"high surrogate", "\xED\xA0\x80", 0xFFFD, 1, false},
      {"low surrogate", "\xED\xBF\xBF", 0xFFFD, 1, false},
      // Past U+10FFFF, and bytes that never start a sequence.
      {"U+110000", "\xF4\x90\x80\x80", 0xFFFD, 1, false},
      {"lead F5", "\xF5\x80\x80\x80", 0xFFFD, 1, false},
      {"lead FF", "\xFF", 0xFFFD, 1, false},
      {"lone continuation", "\x80", 0xFFFD, 1, false},
      // Cut short: the step covers what could have begun a valid sequence.
      {"lead of two alone", "\xC2", 0xFFFD, 1, false},
      {"two of three", "\xE2\x82", 0xFFFD, 2, false},
      {"three of four", "\xF0\x9F\x98", 0xFFFD, 3, false},
      {"two of three, then ASCII", "\xE2\x82" "A", 0xFFFD, 2, false},
      {"three of four, then a new lead", "\xF0\x9F\x98\xF0\x9F\x98\x80", 0xFFFD, 3, false},
      {"lead, then another lead", "\xC3\xC3\xA9", 0xFFFD, 1, false},
  };
  for (const auto& c : cases) {
    const utf8::Step step = utf8::decode(c.bytes, 0);
    EXPECT_EQ(step.code_point, c.code_point) << c.what << ": " << hex(c.bytes);
    EXPECT_EQ(step.size, c.size) << c.what << ": " << hex(c.bytes);
    EXPECT_EQ(step.valid, c.valid) << c.what << ": " << hex(c.bytes);
    if (c.size == c.bytes.size()) {
      EXPECT_EQ(utf8::valid(c.bytes), c.valid) << c.what << ": " << hex(c.bytes);
    }
  }
}

TEST(Utf8, DecodesFromAnyPosition) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF";
  const std::vector<std::pair<char32_t, size_t>> steps = {{0x61, 1}, {0xE9, 2}, {0x20AC, 3}, {0x1F600, 4}, {0xFFFD, 1}};
  size_t at = 0;
  for (const auto& [cp, size] : steps) {
    ASSERT_LT(at, text.size());
    const utf8::Step step = utf8::decode(text, at);
    EXPECT_EQ(step.code_point, cp) << "at " << at;
    EXPECT_EQ(step.size, size) << "at " << at;
    at += step.size;
  }
  EXPECT_EQ(at, text.size());
  // A sequence cut by the end of the view is cut, whatever lies beyond it.
  EXPECT_FALSE(utf8::decode(std::string_view(text).substr(0, 5), 3).valid);
}

TEST(Utf8, ReplacesEachMaximalSubpartOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"A\xFF" "B", "A" + R + "B"},
      // An overlong slash is three damaged bytes, never a slash.
      {"\xE0\x80\xAF", R + R + R},
      {"\xC0\xAF", R + R},
      {"\xED\xA0\x80", R + R + R},
      {"\xF4\x90\x80\x80", R + R + R + R},
      // A cut sequence is one replacement, and what follows it is read anew.
      {"\xE2\x82" "A", R + "A"},
      {"\xF0\x9F\x98", R},
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", R + "\xF0\x9F\x98\x80"},
      {"\xE2\x82\xE2\x82\xAC", R + "\xE2\x82\xAC"},
      {"x\xC2", "x" + R},
      // The example of Unicode's own chapter on this rule.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  for (const auto& [bytes, shown] : cases) {
    EXPECT_EQ(utf8::lossy(bytes), shown) << hex(bytes);
    EXPECT_EQ(utf8::valid(bytes), bytes == shown) << hex(bytes);
    EXPECT_EQ(utf8::encode(utf8::code_points(bytes)), shown) << hex(bytes);
  }
}

TEST(Utf8, ShowsDamageAsTheJsonWriterDoes) {
  // Replies leave through the JSON writer's own replacement; text made
  // lossy here must read the same as the writer would show it.
  const std::string alphabet = "a/\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0\xE1\xED\xEE\xEF\xF0\xF1\xF4\xF5\xFF";
  std::mt19937 random(20261218);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes(1 + random() % 8, ' ');
    for (char& c : bytes) c = alphabet[random() % alphabet.size()];
    const std::string written = vantorell::Json(bytes).dump(-1, ' ', false, vantorell::Json::error_handler_t::replace);
    ASSERT_EQ(utf8::lossy(bytes), written.substr(1, written.size() - 2)) << hex(bytes);
  }
}

TEST(Utf8, EncodesEveryLength) {
  const std::pair<char32_t, std::string> cases[] = {
      {0x00, std::string(1, '\0')},   {0x41, "A"},
      {0x7F, "\x7F"},                 {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},            {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},       {0xE000, "\xEE\x80\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},       {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},  {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [cp, bytes] : cases) {
    std::string out = "<";
    utf8::append(out, cp);
    EXPECT_EQ(out, "<" + bytes) << std::hex << static_cast<uint32_t>(cp);
    EXPECT_EQ(utf8::code_points(bytes), std::u32string(1, cp)) << hex(bytes);
  }
}

TEST(Utf8, ClipsAfterALimitOfCharacters) {
  const std::string e_acute = "\xC3\xA9", ellipsis = "\xE2\x80\xA6";
  std::string e120;
  for (int i = 0; i < 120; ++i) e120 += e_acute;
  struct Case {
    std::string text;
    size_t limit;
    std::string clipped;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc" + ellipsis},
      {"abc", 0, ellipsis},
      {e120, 120, e120},
      {e120 + "x", 120, e120 + ellipsis},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 2, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80" + ellipsis},
      // Damaged bytes count as the replacements they are shown as.
      {"\xE0\x80\xAF" "ab", 3, "\xE0\x80\xAF" + ellipsis},
      {"\xF0\x9F\x98" "ab", 2, "\xF0\x9F\x98" "a" + ellipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::clip(c.text, c.limit), c.clipped) << hex(c.text) << " / " << c.limit;
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"x", "x"},
      {" \t\n\v\f\r x \r\n", "x"},
      {"  ", ""},
      {"a b", "a b"},
      {"\xC2\x85x\xC2\xA0", "x"},                      // NEXT LINE, NO-BREAK SPACE
      {"\xE1\x9A\x80x\xE3\x80\x80", "x"},              // OGHAM SPACE MARK, IDEOGRAPHIC SPACE
      {"\xE2\x80\x80x\xE2\x80\x8A", "x"},              // EN QUAD .. HAIR SPACE
      {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},              // LINE and PARAGRAPH SEPARATOR
      {"\xE2\x80\xAFx\xE2\x81\x9F", "x"},              // NARROW NO-BREAK SPACE, MEDIUM MATHEMATICAL SPACE
      {"\xE3\x80\x80\xE2\x80\x83 \xE3\x80\x80", ""},   // nothing but space
      {"\xC2\xA0\xE4\xB8\xAD \xE6\x96\x87\xC2\xA0", "\xE4\xB8\xAD \xE6\x96\x87"},
      // Not white space: ZERO WIDTH SPACE, MONGOLIAN VOWEL SEPARATOR, BOM.
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
      {"\xE1\xA0\x8Ex", "\xE1\xA0\x8Ex"},
      {"\xEF\xBB\xBFx ", "\xEF\xBB\xBFx"},
      // Damaged bytes are no space and stay as they were.
      {" \xFF ", "\xFF"},
      {"\xC2 x", "\xC2 x"},
      {"x \xE3\x80", "x \xE3\x80"},
      {"\xE0\x80\xA0x", "\xE0\x80\xA0x"},  // an overlong space is no space
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(utf8::trim(text), trimmed) << hex(text);
}

}  // namespace
