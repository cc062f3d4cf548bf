#pragma once
// A JSON reader that hands what it reads to a handler as it goes, without
// recursion: the grammar of RFC 8259 read strictly (one value, white space
// around it, nothing after it), a leading UTF-8 byte order mark skipped,
// strings checked to be well-formed UTF-8 and their escapes decoded (a
// surrogate escape only as a pair), integers that fit kept as integers
// (unsigned when not negative) and other numbers read as doubles, refused
// when they do not fit one.
//
// Text between quotes is taken in runs rather than character by character:
// a reply of a megabyte stored through a call is one string, and reading it
// a character at a time cost more than storing it.
//
// The handler's calls: null(), boolean(bool), number_integer(int64_t),
// number_unsigned(uint64_t), number_float(double, const std::string& text),
// string(std::string&), key(std::string&), start_object(), end_object(),
// start_array(), end_array(), parse_error(). Each returns whether to read on;
// read_json returns false as soon as one says no, or after parse_error for
// text that is not JSON.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.h"

namespace vantorell::shell {

namespace json_reader_detail {

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  const char* p_;
  const char* end_;

  void skip_space() {
    while (p_ < end_ && is_space(*p_)) ++p_;
  }

  bool literal(const char* word) {
    const size_t n = std::strlen(word);
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  // Four hex digits after "\u".
  bool hex4(uint32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = hex_value(p_[i]);
      if (v < 0) return false;
      out = out * 16 + static_cast<uint32_t>(v);
    }
    p_ += 4;
    return true;
  }

  // Reads a string whose opening quote has been taken; false when it is not
  // a well-formed JSON string.
  bool string(std::string& out) {
    out.clear();
    for (;;) {
      // A run of plain characters goes over in one piece.
      const char* run = p_;
      while (p_ < end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c < 0x80) {
          ++p_;
          continue;
        }
        const auto step = platform::utf8::decode(std::string_view(p_, static_cast<size_t>(end_ - p_)), 0);
        if (!step.valid) return false;
        p_ += step.size;
      }
      out.append(run, static_cast<size_t>(p_ - run));
      if (p_ == end_) return false;
      const char c = *p_++;
      if (c == '"') return true;
      if (c != '\\') return false;  // a control character
      if (p_ == end_) return false;
      switch (*p_++) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          platform::utf8::append(out, cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  enum class Number { Bad, Integer, Unsigned, Float };

  // Reads a number starting at p_ (a minus or a digit).
  Number number(int64_t& i, uint64_t& u, double& d, std::string& text) {
    const char* start = p_;
    bool negative = false, fraction = false;
    if (*p_ == '-') {
      negative = true;
      ++p_;
    }
    const auto digits = [&] {
      const char* from = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      return p_ > from;
    };
    if (p_ == end_) return Number::Bad;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      digits();
    } else {
      return Number::Bad;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      fraction = true;
      if (!digits()) return Number::Bad;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      fraction = true;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return Number::Bad;
    }
    text.assign(start, static_cast<size_t>(p_ - start));
    if (!fraction) {
      errno = 0;
      char* stop = nullptr;
      if (negative) {
        const long long v = std::strtoll(text.c_str(), &stop, 10);
        if (errno == 0 && stop == text.c_str() + text.size()) {
          i = v;
          return Number::Integer;
        }
      } else {
        const unsigned long long v = std::strtoull(text.c_str(), &stop, 10);
        if (errno == 0 && stop == text.c_str() + text.size()) {
          u = v;
          return Number::Unsigned;
        }
      }
    }
    // Too large for an integer, or written with a fraction or exponent. Read
    // in the C locale: the window's toolkit may have set one that writes a
    // decimal comma.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    d = strtod_l(text.c_str(), nullptr, c_locale);
    return std::isfinite(d) ? Number::Float : Number::Bad;
  }
};

}  // namespace json_reader_detail

template <class Handler>
bool read_json(std::string_view text, Handler& handler) {
  using namespace json_reader_detail;
  Reader r(text);
  // A byte order mark may lead; nothing else may stand before the value.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF) {
    r.p_ += 3;
  }
  // What each open container expects next.
  enum class Open : char { Object, Array };
  std::vector<Open> open;
  std::string str, number_text;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;

  // A key, its colon and the space around them; then the key's value is due.
  enum class Key { Read, Stop, Bad };
  const auto read_key = [&] {
    r.skip_space();
    if (r.p_ == r.end_ || *r.p_ != '"') return Key::Bad;
    ++r.p_;
    if (!r.string(str)) return Key::Bad;
    if (!handler.key(str)) return Key::Stop;
    r.skip_space();
    if (r.p_ == r.end_ || *r.p_ != ':') return Key::Bad;
    ++r.p_;
    return Key::Read;
  };

  bool want_value = true;  // a value comes next (else a comma or a close)
  for (;;) {
    r.skip_space();
    if (want_value) {
      if (r.p_ == r.end_) return handler.parse_error();
      const char c = *r.p_;
      bool went_on = true;
      if (c == '{') {
        ++r.p_;
        if (!handler.start_object()) return false;
        r.skip_space();
        if (r.p_ < r.end_ && *r.p_ == '}') {
          ++r.p_;
          if (!handler.end_object()) return false;
        } else {
          // The first key.
          if (const Key k = read_key(); k != Key::Read) return k == Key::Stop ? false : handler.parse_error();
          open.push_back(Open::Object);
          continue;  // its value
        }
      } else if (c == '[') {
        ++r.p_;
        if (!handler.start_array()) return false;
        r.skip_space();
        if (r.p_ < r.end_ && *r.p_ == ']') {
          ++r.p_;
          if (!handler.end_array()) return false;
        } else {
          open.push_back(Open::Array);
          continue;  // its first element
        }
      } else if (c == '"') {
        ++r.p_;
        if (!r.string(str)) return handler.parse_error();
        went_on = handler.string(str);
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        switch (r.number(i, u, d, number_text)) {
          case Reader::Number::Bad: return handler.parse_error();
          case Reader::Number::Integer: went_on = handler.number_integer(i); break;
          case Reader::Number::Unsigned: went_on = handler.number_unsigned(u); break;
          case Reader::Number::Float: went_on = handler.number_float(d, number_text); break;
        }
      } else if (r.literal("true")) {
        went_on = handler.boolean(true);
      } else if (r.literal("false")) {
        went_on = handler.boolean(false);
      } else if (r.literal("null")) {
        went_on = handler.null();
      } else {
        return handler.parse_error();
      }
      if (!went_on) return false;
      want_value = false;
      continue;
    }
    // A value is complete: the end of the text, a comma or a close.
    if (open.empty()) return r.p_ == r.end_ ? true : handler.parse_error();
    if (r.p_ == r.end_) return handler.parse_error();
    const char c = *r.p_++;
    if (open.back() == Open::Object) {
      if (c == '}') {
        open.pop_back();
        if (!handler.end_object()) return false;
        continue;
      }
      if (c != ',') return handler.parse_error();
      if (const Key k = read_key(); k != Key::Read) return k == Key::Stop ? false : handler.parse_error();
      want_value = true;
    } else {
      if (c == ']') {
        open.pop_back();
        if (!handler.end_array()) return false;
        continue;
      }
      if (c != ',') return handler.parse_error();
      want_value = true;
    }
  }
}

}  // namespace vantorell::shell
