/*
 * Two byte-wise loops do the work, and the public functions pick the variant: which bytes stay
 * literal, and whether a space and "+" stand for each other. Output of encode_form needs
 * decode_form, since plain decode leaves its spaces as "+".
 */
#include "platform/percent.h"

namespace vantorell::platform::percent {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool letter_or_digit(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

template <typename Kept>
std::string encode_with(std::string_view bytes, bool space_as_plus, Kept kept) {
  std::string out;
  out.reserve(bytes.size());
  // The bytes are taken as unsigned because a negative char shifted right would index before kHex.
  // Byte 0xE9 gives digits 14 and 9, so "%E9".
  for (unsigned char c : bytes) {
    if (kept(c)) {
      out += static_cast<char>(c);
    } else if (space_as_plus && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string decode_with(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie inside the text: for "%4" at the end, i + 2 equals the size and the "%"
    // is copied.
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        // Decoded output is not read again, so "%2541" gives "%41", not "A".
        i += 2;
        continue;
      }
    }
    out += plus_is_space && c == '+' ? ' ' : c;
  }
  return out;
}

}  // namespace

std::string encode(std::string_view bytes) {
  return encode_with(bytes, false,
                     [](unsigned char c) { return letter_or_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; });
}

std::string encode_form(std::string_view bytes) {
  return encode_with(bytes, true,
                     [](unsigned char c) { return letter_or_digit(c) || c == '*' || c == '-' || c == '.' || c == '_'; });
}

std::string decode(std::string_view text) { return decode_with(text, false); }

std::string decode_form(std::string_view text) { return decode_with(text, true); }

}  // namespace vantorell::platform::percent
