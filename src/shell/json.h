#pragma once
// One JSON type for the whole core. Ordered, because several replies have a
// key order their readers rely on (error objects, chart reads).
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace vantorell {
using Json = nlohmann::ordered_json;

// The start of an outside text for an error message: at most `max_bytes`,
// cut before a UTF-8 continuation byte, with "…" when cut. A refusal names
// what it refused without echoing megabytes back to the caller.
inline std::string excerpt(std::string_view text, size_t max_bytes = 64) {
  if (text.size() <= max_bytes) return std::string(text);
  size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "\xE2\x80\xA6";
}
}  // namespace vantorell
