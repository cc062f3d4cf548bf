#pragma once
// Small text helpers of the AI layer: Unicode scalar values over UTF-8 and
// the JSON reader's error wording.
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.h"

namespace vantorell::ai {

// Code points of a UTF-8 text; a byte that starts no valid sequence becomes
// U+FFFD so a damaged reply never aborts a clean-up.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);

// Trims Unicode white space at both ends.
std::string trim_unicode(std::string_view text);

// The JSON reader's description of a fault (line and column included),
// without the library's bracketed exception tag.
std::string json_fault_text(const std::exception& e);

// Parses a whole text as JSON, refusing a repeated key in any object. For
// replies that are read as typed records. On failure `fault` gets the
// reader's description.
bool parse_json_strict(std::string_view text, Json& out, std::string& fault);

}  // namespace vantorell::ai
