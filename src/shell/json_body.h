#pragma once
// Reading a call's JSON body. The body is outside input: it is parsed without
// recursion, refused past a fixed nesting depth (so nothing that later walks
// the value, copies it or writes it out can run out of stack), and a field
// given twice is reported instead of silently keeping the last one.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.h"

namespace vantorell::shell {

inline constexpr size_t kMaxJsonDepth = 128;

struct ParsedBody {
  bool syntax_ok = true;  // false: not JSON at all
  Json value;             // an empty object when the body was refused
  std::vector<PayloadFault> faults;
};

// The elements of one top-level array field, handed over one at a time as
// soon as each is complete instead of being kept: that field's array stays
// empty in the parsed value, and nothing of the body is held twice.
struct ArrayStream {
  std::string_view key;
  std::function<void(Json& element)> on_element;
};

ParsedBody parse_json_body(std::string_view body, const ArrayStream* stream = nullptr);

// Whether parse_json_body would take the body as JSON, without building it.
bool json_syntax_ok(std::string_view body);

// The reply to a call whose body is not JSON.
std::string invalid_json_text(std::string_view command);

}  // namespace vantorell::shell
