/*
 * Turns a call's JSON body into the argument list a handler reads, or into one error text naming
 * the argument and the command. decode_args walks the table's specs in order and leaves pointers
 * into the call's payload, which the Args getters then convert by index. stream_args serves a body
 * still held as text: it parses it, passes elements on as they are read, stores what remains in
 * the call and runs decode_args over that. The payload must therefore stay in place while decoded
 * arguments are in use.
 */
#include "shell/command_args.h"

#include <algorithm>

#include "shell/json_body.h"

namespace vantorell::shell {

std::vector<std::string> Args::texts(size_t i) const { return json(i).get<std::vector<std::string>>(); }

// An absent optional's slot holds a null value, so a missing key and an explicit null both come
// back as nullopt. An empty string is still a value.
std::optional<std::string> Args::opt_text(size_t i) const {
  const Json& v = json(i);
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<std::vector<std::string>> Args::opt_texts(size_t i) const {
  const Json& v = json(i);
  if (v.is_null()) return std::nullopt;
  return v.get<std::vector<std::string>>();
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view inner) {
  std::string s = "invalid args `";
  s.append(key).append("` for command `").append(command).append("`: ").append(inner);
  return s;
}

std::string invalid_type(const Json& v, std::string_view expected) {
  std::string found;
  switch (v.type()) {
    case Json::value_t::null: found = "null"; break;
    case Json::value_t::boolean: found = std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`"; break;
    case Json::value_t::number_integer: found = "integer `" + std::to_string(v.get<int64_t>()) + "`"; break;
    // Signed and unsigned numbers are read at their own kind, so 18446744073709551615 is printed
    // as it is and not as -1.
    case Json::value_t::number_unsigned: found = "integer `" + std::to_string(v.get<uint64_t>()) + "`"; break;
    case Json::value_t::number_float: found = "floating point `" + v.dump() + "`"; break;
    case Json::value_t::string: found = "string " + Json(excerpt(v.get_ref<const std::string&>())).dump(); break;
    case Json::value_t::array: found = "sequence"; break;
    case Json::value_t::object: found = "map"; break;
    default: found = "value"; break;
  }
  return "invalid type: " + found + ", expected " + std::string(expected);
}

namespace {

std::optional<std::string> check_type(const Json& v, const ArgSpec& spec) {
  switch (spec.type) {
    case ArgType::Text:
    case ArgType::OptText:
      if (!v.is_string()) return invalid_type(v, "a string");
      return std::nullopt;
    case ArgType::Bool:
      if (!v.is_boolean()) return invalid_type(v, "a boolean");
      return std::nullopt;
    case ArgType::TextArray:
    case ArgType::OptTextArray:
      if (!v.is_array()) return invalid_type(v, "a sequence");
      for (const auto& e : v)
        if (!e.is_string()) return invalid_type(e, "a string");
      return std::nullopt;
    case ArgType::Object:
      // An owner's check replaces the map test below, so it must itself refuse values of the wrong
      // kind.
      if (spec.check) return spec.check(v);
      if (!v.is_object()) return invalid_type(v, "a map");
      return std::nullopt;
    case ArgType::Channel:
      if (!v.is_string() && !v.is_object()) return invalid_type(v, "a channel");
      return std::nullopt;
    case ArgType::Streamed:
      if (!v.is_array()) return invalid_type(v, "a sequence");
      for (const auto& e : v)
        if (auto err = spec.check(e)) return err;
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> decode_args(const CommandEntry& entry, const CommandCall& call,
                                       std::vector<const Json*>& out) {
  // Static because its address goes into `out` and is read after this function returns.
  static const Json absent;
  out.clear();
  const std::string command(entry.name);
  // This comes before the raw-bytes test, so a command without arguments accepts a bytes payload
  // too.
  if (entry.args.empty()) {
    // Nothing is read from the body, but it is still a body to read whole:
    // one too deep to read is not known to be JSON, and is refused.
    for (const auto& f : call.faults)
      if (f.fatal) return f.key.empty() ? invalid_json_text(command) : invalid_args(f.key, command, f.message);
    return std::nullopt;
  }
  if (call.is_raw()) {
    const auto& first = entry.args.front();
    return invalid_args(first.key, command,
                        "command " + command + " expected a value for key " + first.key +
                            " but the IPC call used a bytes payload");
  }
  // A body too deep to read is refused whole, under the argument it was in.
  for (const auto& f : call.faults)
    if (f.fatal) return invalid_args(f.key.empty() ? entry.args.front().key : f.key, command, f.message);
  // std::get throws if the body is still JsonText, which is why stream_args stores the parsed
  // value before calling here.
  const Json& payload = std::get<Json>(call.payload);
  for (const auto& spec : entry.args) {
    // A fault on this key is reported ahead of a missing key or a wrong type. A non-fatal fault
    // under a key no spec names is ignored.
    for (const auto& f : call.faults)
      if (f.key == spec.key) return invalid_args(spec.key, command, f.message);
    const bool optional = spec.type == ArgType::OptText || spec.type == ArgType::OptTextArray;
    const Json* value = nullptr;
    // A payload that is not an object has no keys to find: optional arguments become absent and
    // the first required one is reported missing.
    if (payload.is_object()) {
      if (auto it = payload.find(spec.key); it != payload.end()) value = &*it;
    }
    // For a required Text argument, a missing key gives "missing required key", while an explicit
    // null goes on to check_type and gives "invalid type: null, expected a string".
    if (!value || (optional && value->is_null())) {
      if (optional) {
        out.push_back(&absent);
        continue;
      }
      if (!value) return invalid_args(spec.key, command, "command " + command + " missing required key " + spec.key);
    }
    if (auto err = check_type(*value, spec)) return invalid_args(spec.key, command, *err);
    out.push_back(value);
  }
  return std::nullopt;
}

const ArgSpec* streamed_arg(const CommandEntry& entry) {
  auto it = std::find_if(entry.args.begin(), entry.args.end(),
                         [](const ArgSpec& a) { return a.type == ArgType::Streamed; });
  return it == entry.args.end() ? nullptr : &*it;
}

std::optional<std::string> stream_args(const CommandEntry& entry, CommandCall& call,
                                       const Args::ElementFn& on_element) {
  // The entry must have a Streamed argument with its check set, and the payload must hold
  // JsonText.
  const ArgSpec& spec = *streamed_arg(entry);
  const std::string command(entry.name);
  std::optional<std::string> element_error;
  const ArrayStream stream{spec.key, [&](Json& element) {
                                    // After a failure the remaining elements are skipped but the
                                    // body is still read to its end, as a later syntax error takes
                                    // precedence. If the third element fails, the handler has
                                    // already received the first two, so an error returned here
                                    // does not mean nothing was delivered.
                                    if (element_error) return;
                                    element_error = spec.check(element);
                                    if (!element_error) on_element(element);
                                  }};
  ParsedBody parsed;
  {
    // The text goes as soon as it has been read, before the handler's own
    // work ends.
    std::string text = std::move(std::get<JsonText>(call.payload).text);
    call.payload = Json();
    parsed = parse_json_body(text, &stream);
  }
  if (!parsed.syntax_ok) return invalid_json_text(call.name);
  // What the body's parser kept (everything but the elements) decodes as a
  // parsed body would; its streamed array is empty, so only the elements'
  // own failure is left to report after that.
  call.payload = std::move(parsed.value);
  call.faults = std::move(parsed.faults);
  // Decoding runs here only for its errors; the pointers are dropped, since the handler got its
  // elements through the callback.
  std::vector<const Json*> values;
  if (auto err = decode_args(entry, call, values)) return err;
  if (element_error) return invalid_args(spec.key, command, *element_error);
  return std::nullopt;
}

}  // namespace vantorell::shell
