/*
 * Rewords the JSON library's exceptions as plain fault text, and parses typed replies with a
 * callback that stops at the first repeated key.
 */
#include "ai/text.h"

#include <set>
#include <stdexcept>

namespace vantorell::ai {

std::string json_fault_text(const std::exception& e) {
  std::string what = e.what();
  // "[json.exception.parse_error.101] parse error at line 1, column 2: …"
  if (what.starts_with("[json.exception.")) {
    if (auto close = what.find("] "); close != std::string::npos) what.erase(0, close + 2);
  }
  return what;
}

namespace {

struct DuplicateKey : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

bool parse_json_strict(std::string_view text, Json& out, std::string& fault) {
  // One set of names for each object still open, innermost last: {"a":{"a":1}} passes,
  // {"a":1,"a":2} fails.
  std::vector<std::set<std::string>> seen;
  auto callback = [&seen](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: seen.emplace_back(); break;
      case Json::parse_event_t::object_end: seen.pop_back(); break;
      case Json::parse_event_t::key: {
        const auto& name = parsed.get_ref<const std::string&>();
        // Throwing ends the parse; returning false would only drop this member and read on.
        if (!seen.back().insert(name).second) throw DuplicateKey("duplicate field `" + name + "`");
        break;
      }
      default: break;
    }
    return true;
  };
  try {
    // A throw skips the assignment, so on failure `out` keeps its earlier value.
    out = Json::parse(text.begin(), text.end(), callback);
    return true;
  } catch (const DuplicateKey& e) {
    fault = e.what();
  } catch (const std::exception& e) {
    fault = json_fault_text(e);
  }
  return false;
}

}  // namespace vantorell::ai
