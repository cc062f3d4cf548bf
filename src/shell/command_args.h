#pragma once
// The command table's vocabulary: argument kinds, run modes, decoded
// arguments, and the texts of decoding failures. It lives with the call it
// decodes, so the modules that own commands and the router that delivers
// them share it without reaching up to the table.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/command.h"

namespace vantorell::shell {

enum class ArgType {
  Text,          // a JSON string
  Bool,          // true or false
  TextArray,     // an array whose every element is a string
  OptText,       // a string; missing or null means absent
  OptTextArray,  // an array of strings; missing or null means absent
  Object,        // a named object, checked by its owner's decoder
  Channel,       // a progress channel reference
  // An array handed to the handler one element at a time while the body is
  // read (Args::stream), so a body of many megabytes is never held parsed
  // whole. The spec's check decodes one element. A command with such an
  // argument takes no other.
  Streamed,
};

// A named object's decoder: nullopt when the value is acceptable, else the
// inner message of the decoding failure.
using ObjectCheck = std::function<std::optional<std::string>(const Json&)>;

struct ArgSpec {
  const char* key;
  ArgType type;
  ObjectCheck check = nullptr;
};

enum class Mode {
  Inline,  // as the router hands the call over, on the UI thread
  Sync,    // a synchronous handler on the UI thread
  Async,   // a task of the asynchronous run time
};

// Decoded arguments, in the table's order. Absent optionals are null. They
// refer to the call's payload rather than copying it: a batch of statements
// can be many megabytes, and a copy would double what it holds.
class Args {
 public:
  // An element is the handler's to keep: it may move it away.
  using ElementFn = std::function<void(Json&)>;
  using StreamFn = std::function<std::optional<std::string>(const ElementFn&)>;

  explicit Args(std::vector<const Json*> values, StreamFn stream = nullptr)
      : values_(std::move(values)), stream_(std::move(stream)) {}
  const Json& json(size_t i) const { return *values_.at(i); }
  std::string text(size_t i) const { return json(i).get<std::string>(); }
  bool boolean(size_t i) const { return json(i).get<bool>(); }
  std::vector<std::string> texts(size_t i) const;
  std::optional<std::string> opt_text(size_t i) const;
  std::optional<std::vector<std::string>> opt_texts(size_t i) const;

  // The Streamed argument: hands each of its elements that decodes to
  // `on_element`, in order, as it is read; after a failing one, none. Returns
  // the whole error text of the call's first failure in the order decoding
  // reports them (the body not JSON, then as decode_args, then the elements'
  // own), judged only once the body has been read to its end.
  std::optional<std::string> stream(const ElementFn& on_element) const { return stream_(on_element); }

 private:
  std::vector<const Json*> values_;
  StreamFn stream_;
};

struct Context {
  App& app;
  CommandCall& call;
};

using Handler = std::function<Outcome(Context&, const Args&)>;

struct CommandEntry {
  std::string_view name;
  Mode mode;
  std::vector<ArgSpec> args;
  Handler run;
  BodySize body = BodySize::Small;
};

// "invalid args `<key>` for command `<command>`: <inner>"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view inner);

// The JSON reader's description of a value of the wrong type, e.g.
// "invalid type: integer `5`, expected a string".
std::string invalid_type(const Json& found, std::string_view expected);

// Decodes the call's arguments against the specs; on failure returns the
// whole error text ("invalid args …"). `out` points into the call's payload,
// so it is valid while the call lives and its payload is left as it is.
std::optional<std::string> decode_args(const CommandEntry& entry, const CommandCall& call,
                                       std::vector<const Json*>& out);

// The argument a command reads as a stream, if it has one.
const ArgSpec* streamed_arg(const CommandEntry& entry);

// Args::stream for a call whose body is still text (JsonText): reads
// it, then leaves the call's payload holding what was not streamed.
std::optional<std::string> stream_args(const CommandEntry& entry, CommandCall& call,
                                       const Args::ElementFn& on_element);

}  // namespace vantorell::shell
