#pragma once
// Small text helpers of the AI layer: the JSON reader's error wording and a
// strict parse for typed replies.
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.h"

namespace vantorell::ai {

// The JSON reader's description of a fault (line and column included),
// without the library's bracketed exception tag.
std::string json_fault_text(const std::exception& e);

// Parses a whole text as JSON, refusing a repeated key in any object. For
// replies that are read as typed records. On failure `fault` gets the
// reader's description.
bool parse_json_strict(std::string_view text, Json& out, std::string& fault);

}  // namespace vantorell::ai
