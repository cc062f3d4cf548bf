#pragma once
// Reading a call's JSON body. The body is outside input: it is parsed without
// recursion, refused past a fixed nesting depth (so nothing that later walks
// the value, copies it or writes it out can run out of stack), and a field
// given twice is reported instead of silently keeping the last one.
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

ParsedBody parse_json_body(std::string_view body);

}  // namespace vantorell::shell
