// The one Base64 codec: RFC 4648's test vectors in both alphabets, the
// characters a key file may carry between groups, and texts that are not
// Base64 at all.
#include <gtest/gtest.h>

#include <string>

#include "platform/base64.h"

namespace base64 = vantorell::platform::base64;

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

}  // namespace
