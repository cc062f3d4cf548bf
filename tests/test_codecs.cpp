// The byte codecs every subsystem shares. Base64: RFC 4648's test vectors in
// both alphabets, the characters a key file may carry between groups, and
// texts that are not Base64 at all. Percent-encoding: what each form keeps,
// and what a decoder makes of escapes that are not whole.
#include <gtest/gtest.h>

#include <string>

#include "platform/base64.h"
#include "platform/percent.h"

namespace base64 = vantorell::platform::base64;
namespace percent = vantorell::platform::percent;

namespace {

struct Vector {
  std::string bytes;
  std::string standard;
  std::string url_safe;
};

TEST(Base64, EncodesTheStandardVectorsInBothAlphabets) {
  const Vector vectors[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      // The two alphabets part at 62 and 63; a NUL is a byte like any other.
      {std::string("\xFB\xFF\x00\xFE", 4), "+/8A/g==", "-_8A_g"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.standard);
    EXPECT_EQ(base64::encode(v.bytes), v.standard);
    EXPECT_EQ(base64::encode(v.bytes, base64::Alphabet::url_safe_no_padding), v.url_safe);
    EXPECT_EQ(base64::decode(v.standard), v.bytes);
  }
}

TEST(Base64, DecodesAcrossTheCharactersItIsToldToSkip) {
  EXPECT_EQ(base64::decode("Zm9v\r\nYmFy\n", " \t\r\n"), "foobar");
  EXPECT_EQ(base64::decode("Zm9v YmFy", " "), "foobar");
}

TEST(Base64, RefusesWhatIsNotBase64) {
  for (const char* text : {"Zm9v\nYmFy", "Zm9v!", "-_8A_g==", "Zg=", "Z"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64::decode(text), std::nullopt);
  }
}

TEST(Percent, EachFormKeepsItsOwnBytes) {
  struct Case {
    std::string bytes, segment, form;
  } cases[] = {
      {"", "", ""},
      {"AZaz09-._~", "AZaz09-._~", "AZaz09-._%7E"},
      {"a b+c", "a%20b%2Bc", "a+b%2Bc"},
      {"*", "%2A", "*"},
      // What could steer a request: a path step, a query, a fragment.
      {"../x?y#z", "..%2Fx%3Fy%23z", "..%2Fx%3Fy%23z"},
      {"http://127.0.0.1:5/auth/callback", "http%3A%2F%2F127.0.0.1%3A5%2Fauth%2Fcallback",
       "http%3A%2F%2F127.0.0.1%3A5%2Fauth%2Fcallback"},
      // UTF-8 and raw bytes alike, byte by byte, in upper-case hex.
      {"\xC3\xA9\n", "%C3%A9%0A", "%C3%A9%0A"},
      {std::string("\x00\xFF", 2), "%00%FF", "%00%FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(percent::encode(c.bytes), c.segment);
    EXPECT_EQ(percent::encode_form(c.bytes), c.form);
    EXPECT_EQ(percent::decode(c.segment), c.bytes);
    EXPECT_EQ(percent::decode_form(c.form), c.bytes);
  }
}

TEST(Percent, DecodesWhatIsWholeAndKeepsTheRest) {
  struct Case {
    const char* text;
    std::string plain, form;
  } cases[] = {
      {"%2f%2F", "//", "//"},
      {"a+b", "a+b", "a b"},
      {"%", "%", "%"},
      {"%4", "%4", "%4"},
      {"x%41", "xA", "xA"},
      {"%G1%1G", "%G1%1G", "%G1%1G"},
      {"%%41", "%A", "%A"},
      {"%00", std::string(1, '\0'), std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percent::decode(c.text), c.plain);
    EXPECT_EQ(percent::decode_form(c.text), c.form);
  }
}

}  // namespace
