// The call body's JSON reader against nlohmann's own parser: the same
// verdict on every text, and the same value (types of numbers included)
// for every text both take.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "shell/json_body.h"

using vantorell::Json;
using vantorell::shell::json_syntax_ok;
using vantorell::shell::parse_json_body;

namespace {

// The value's text with each number marked by its kind, so an unsigned 5
// and a signed 5 do not read alike.
std::string typed(const Json& v) {
  // nlohmann compares numbers by value across its number types, so a plain == would miss a wrong
  // type. Here [5,-5,5.0] becomes "[u5,i-5,f5.0,]". The trailing commas do no harm, since both
  // sides are built the same way.
  switch (v.type()) {
    case Json::value_t::number_integer: return "i" + v.dump();
    case Json::value_t::number_unsigned: return "u" + v.dump();
    case Json::value_t::number_float: return "f" + v.dump();
    case Json::value_t::array: {
      std::string out = "[";
      for (const auto& e : v) out += typed(e) + ",";
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "{";
      for (const auto& [k, e] : v.items()) out += Json(k).dump() + ":" + typed(e) + ",";
      return out + "}";
    }
    // Strings, booleans and null have one form each, and their dump already tells them apart.
    default: return v.dump();
  }
}

void same_as_nlohmann(const std::string& text) {
  // accept() gives the verdict without throwing, which lets malformed texts go through the same
  // path as good ones.
  const bool accepted = Json::accept(text);
  // Many texts are not valid UTF-8, and a plain dump() would throw on them. The replace handler
  // substitutes the bad bytes, and the ASCII setting keeps the trace printable.
  SCOPED_TRACE(::testing::Message() << "text: " << Json(std::string(text)).dump(-1, ' ', true, Json::error_handler_t::replace));
  EXPECT_EQ(json_syntax_ok(text), accepted);
  const auto parsed = parse_json_body(text);
  EXPECT_EQ(parsed.syntax_ok, accepted);
  // Json::parse throws on a malformed text, so the values are compared just when both sides took
  // it.
  if (accepted && parsed.syntax_ok) {
    EXPECT_EQ(typed(parsed.value), typed(Json::parse(text)));
  }
}

}  // namespace

TEST(JsonReader, TakesAndRefusesWhatNlohmannDoes) {
  // Held as std::string so that a text can contain a zero byte: that entry passes its length, 3,
  // because a bare literal would end at the zero.
  const std::vector<std::string> texts = {
      // Values and the space around them.
      "", " ", "null", " null ", "\tnull\r\n", "\fnull", "\vnull", "true", "false", "tru", "nulls", "True",
      "\"\"", "\"a\"", "[]", "{}", "[ ]", "{ }", "[1,]", "[,1]", "{\"a\":1,}", "{\"a\"}", "{\"a\" 1}", "{1:2}",
      "[1 2]", "[1][2]", "1 2", "{\"a\":[{\"b\":[null,true,false,\"c\"]}],\"d\":{}}", "[[[]]]", "[[[]]",
      "{\"a\":{\"b\":{}}}}", "\xEF\xBB\xBF{}", "\xEF\xBB{}", "\xEF\xBB\xBF", " \xEF\xBB\xBF{}",
      // Numbers.
      "0", "-0", "01", "-01", "1.", ".5", "1e", "1e+", "1E-2", "1.5e3", "-", "--1", "+1", "0x10", "1.0",
      "18446744073709551615", "18446744073709551616", "9223372036854775807", "-9223372036854775808",
      "-9223372036854775809", "1e400", "-1e400", "1e-400", "123456789012345678901234567890", "0.1e1", "[0,-0,0.0,-0.0]",
      "NaN", "Infinity", "[1.7976931348623157e308]", "[1.7976931348623159e308]",
      // Strings: escapes, surrogates, control characters.
      R"("\"\\\/\b\f\n\r\t")", R"("\u0000")", R"("\u00e9\u4e2d")", R"("\uD83D\uDE00")", R"("\uD83D")",
      R"("\uDE00")", R"("\uD83Dx")", R"("\uD83D\u0041")", R"("\u12")", R"("\u12G4")", R"("\x")", R"("\")",
      std::string("\"a\x01b\""), std::string("\"a\x1f\""), std::string("\"a\x7f\""), std::string("\"\0\"", 3),
      "\"tab\tin\"", "\"abc", "\"abc\\", "\"\\u",
      // UTF-8 at the edges of each range.
      "\"\xC2\x80\"", "\"\xC1\xBF\"", "\"\xDF\xBF\"", "\"\xE0\xA0\x80\"", "\"\xE0\x9F\xBF\"", "\"\xED\x9F\xBF\"",
      "\"\xED\xA0\x80\"", "\"\xEF\xBF\xBF\"", "\"\xF0\x90\x80\x80\"", "\"\xF0\x8F\xBF\xBF\"", "\"\xF4\x8F\xBF\xBF\"",
      "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\x80\"", "\"\xC2\"", "\"\xE2\x82\"", "\"\xE2\x82\xAC\"",
      "\"\xFF\"", "\xC2\x80", "[\"\xF0\x9F\x98\x80\"]",
      // Keys.
      "{\"\":1}", "{\"a\\nb\":1}", "{\"\xE2\x82\xAC\":[]}", "{\"a\":1,\"b\":2}",
  };
  for (const auto& text : texts) same_as_nlohmann(text);
}

TEST(JsonReader, AgreesWithNlohmannOnMangledTexts) {
  // Well-formed texts with a byte changed, dropped or added: every verdict and
  // every value as nlohmann gives them.
  const std::vector<std::string> seeds = {
      R"j({"statements":[{"sql":"INSERT INTO t VALUES ($1, $2)","values":["a\u00e9",-12,3.5e-2,true,null]}]})j",
      R"([{"a":[1,2,{"b":"c\"d"}]},18446744073709551615,-9223372036854775808,"\uD83D\uDE00"])",
      "{\"k\":\"\xE2\x82\xAC \xF0\x9F\x98\x80\",\"n\":[0,-0.5,1E+3]}",
  };
  const std::string alphabet = "{}[]:,\"\\u0123456789abcdefDE+-.eE tfnrl\x80\xBF\xC2\xE2\xED\xF0\xF4\xFF\x01";
  // A fixed seed, used with plain remainders: the standard fixes mt19937's output but not that of
  // its distributions, so each run mangles the texts in the same way.
  std::mt19937 random(20261218);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[round % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 3);
    // One to three edits, each on the result of the one before. The empty check protects the
    // remainder by text.size() below from dividing by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = random() % text.size();
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: text[at] = c; break;
        case 1: text.erase(at, 1); break;
        // Inserts before an existing byte, so this edit does not append to the end of the text.
        default: text.insert(at, 1, c); break;
      }
    }
    same_as_nlohmann(text);
    // Stops at the first disagreement, whose text is in the trace, instead of reporting thousands
    // that follow from the same cause.
    if (HasFailure()) return;
  }
}

TEST(JsonReader, EscapesTakeHexDigitsOfEitherCase) {
  // The last two rows are a surrogate pair: D83D gives 3D << 10 = F400, DE00 adds 200, and 10000
  // on top makes 1F600, which is F0 9F 98 80 in UTF-8. Mixed case within one escape is covered by
  // 00Ff and uDe00.
  const std::pair<const char*, const char*> cases[] = {
      {R"("\u00e9")", "\xC3\xA9"},
      {R"("\u00E9")", "\xC3\xA9"},
      {R"("\u00Ff")", "\xC3\xBF"},
      {R"("\uABCD")", "\xEA\xAF\x8D"},
      {R"("\uabcd")", "\xEA\xAF\x8D"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83d\uDe00")", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [text, utf8] : cases) {
    const auto parsed = parse_json_body(text);
    ASSERT_TRUE(parsed.syntax_ok) << text;
    EXPECT_EQ(parsed.value.get<std::string>(), utf8) << text;
  }
}

TEST(JsonReader, ReadsALongStringWhole) {
  // A megabyte of text with escapes and characters of every width, in one string.
  std::string text;
  // The loop ends on the text's size and not on i, so the string finishes slightly over 1048576
  // bytes. The changing number makes a lost or repeated stretch show up in the comparison.
  for (int i = 0; text.size() < (1u << 20); ++i) text += "Price held the level " + std::to_string(i) + " \xE2\x82\xAC, \"quoted\"\n\xF0\x9F\x93\x88 ";
  // dump() escapes the quotes and newlines but leaves the wider characters as raw UTF-8, so the
  // reader meets both inside one string. The nested braces make statements an array of one object
  // and values an array of one string.
  const std::string body = Json{{"statements", {{{"sql", "INSERT"}, {"values", {text}}}}}}.dump();
  const auto parsed = parse_json_body(body);
  ASSERT_TRUE(parsed.syntax_ok);
  EXPECT_EQ(parsed.value["statements"][0]["values"][0].get<std::string>(), text);
}
