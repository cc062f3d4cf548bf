/*
 * Walks text one decode step at a time and builds its checks, conversions and cuts on that walk;
 * append and encode go the other way. A step covers at least one byte, so the loops end, and never
 * reaches past the text, so the slices taken stay in range. Damaged bytes are divided alike in all
 * the walks.
 */
#include "platform/utf8.h"

namespace vantorell::platform::utf8 {

bool valid(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Step step = decode(text, i);
    if (!step.valid) return false;
    i += step.size;
  }
  return true;
}

std::string lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Step step = decode(text, i);
    if (step.valid) out.append(text.substr(i, step.size));
    else out.append(kReplacementText);
    i += step.size;
  }
  return out;
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  // A code point takes at least one byte, so the byte count is enough room.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Step step = decode(text, i);
    out.push_back(step.code_point);
    i += step.size;
  }
  return out;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // The lead byte takes the top bits and each later byte six more: U+20AC splits into 2, 0x02
    // and 0x2C, giving E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t cp : code_points) append(out, cp);
  return out;
}

std::string clip(std::string_view text, size_t limit) {
  size_t count = 0, i = 0;
  while (i < text.size() && count < limit) {
    i += decode(text, i).size;
    ++count;
  }
  // Tests the position, not the count, so an exact fit gets no ellipsis: with limit 3, "abc" stays
  // whole and "abcd" becomes "abc…".
  if (i == text.size()) return std::string(text);
  return std::string(text.substr(0, i)) + "\u2026";
}

namespace {

// The White_Space property of Unicode.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim(std::string_view text) {
  // Forward only: the end is wherever the last character that is not space
  // ended, which needs no reading backwards through damaged sequences.
  size_t begin = text.size(), end = 0;
  for (size_t i = 0; i < text.size();) {
    const Step step = decode(text, i);
    if (!is_space(step.code_point)) {  // U+FFFD, an invalid step's, is no space
      // begin equal to the size means no such character has been met yet, since i is below the
      // size here.
      if (begin == text.size()) begin = i;
      end = i + step.size;
    }
    i += step.size;
  }
  // Empty or all-space text leaves end at 0, so the result is empty. Otherwise the view points
  // into the caller's text and must not outlive it.
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace vantorell::platform::utf8
