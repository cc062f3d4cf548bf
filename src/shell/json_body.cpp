#include "shell/json_body.h"

#include "shell/json_reader.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

namespace vantorell::shell {
namespace {

// Builds the value from the parser's events. nlohmann's own builder would
// keep the last of two equal keys and, for ordered objects, look every key up
// by a linear scan; this one notes duplicates and looks keys up by hash once
// an object grows.
class Builder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  Builder(ParsedBody& out, const ArrayStream* stream) : out_(out), stream_(stream) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(number_integer_t v) { return put(v); }
  bool number_unsigned(number_unsigned_t v) { return put(v); }
  bool number_float(number_float_t v, const string_t&) { return put(v); }
  bool string(string_t& v) { return put(std::move(v)); }

  bool start_object() { return open(Json::object()); }
  bool start_array() { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    Frame& f = stack_.back();
    auto& members = f.node->get_ref<Json::object_t&>();
    if (stack_.size() == 1) top_key_ = k;
    bool duplicate;
    if (f.keys) {
      duplicate = !f.keys->insert(k).second;
    } else {
      duplicate = std::any_of(members.begin(), members.end(), [&](const auto& m) { return m.first == k; });
      if (!duplicate && members.size() >= kHashFrom) {
        f.keys = std::make_unique<std::unordered_set<std::string>>();
        for (const auto& m : members) f.keys->insert(m.first);
        f.keys->insert(k);
      }
    }
    if (duplicate) {
      fault("duplicate field `" + excerpt(k) + "`");
      auto it = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == k; });
      f.slot = &it->second;
      return true;
    }
    // Appended without the map's own look-up: the key is known to be new.
    static_cast<Json::object_t::Container&>(members).emplace_back(std::move(k), nullptr);
    f.slot = &members.back().second;
    return true;
  }

  bool parse_error() {
    out_.syntax_ok = false;
    return false;
  }

 private:
  static constexpr size_t kHashFrom = 16;

  struct Frame {
    Json* node;
    Json* slot = nullptr;  // where an object's next value goes
    std::unique_ptr<std::unordered_set<std::string>> keys;
    bool streamed = false;  // elements go to the stream, not into the node
  };

  Json* place(Json v) {
    if (stack_.empty()) {
      out_.value = std::move(v);
      return &out_.value;
    }
    Frame& f = stack_.back();
    if (f.streamed) {
      element_ = std::move(v);
      return &element_;
    }
    if (f.node->is_array()) {
      auto& items = f.node->get_ref<Json::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *f.slot = std::move(v);
    return f.slot;
  }

  bool put(Json v) {
    if (place(std::move(v)) == &element_) hand_over();
    return true;
  }

  bool open(Json container) {
    if (stack_.size() + 1 > kMaxJsonDepth) {
      out_.faults.push_back({stack_.empty() ? "" : top_key_, "recursion limit exceeded", true});
      return false;
    }
    const bool streamed = stream_ && stack_.size() == 1 && stack_.front().node->is_object() &&
                          container.is_array() && top_key_ == stream_->key;
    stack_.push_back(Frame{place(std::move(container)), nullptr, nullptr, streamed});
    return true;
  }

  bool close() {
    stack_.pop_back();
    if (!stack_.empty() && stack_.back().streamed) hand_over();
    return true;
  }

  void hand_over() {
    stream_->on_element(element_);
    element_ = nullptr;
  }

  void fault(std::string message) {
    // A fault belongs to the argument (top-level key) it sits under.
    out_.faults.push_back({top_key_, std::move(message), false});
  }

  ParsedBody& out_;
  const ArrayStream* stream_;
  Json element_;  // the streamed array's element being built
  std::vector<Frame> stack_;
  std::string top_key_;
};

// Reads the body as parse_json_body does, to the same verdict, keeping
// nothing.
struct SyntaxCheck {
  using string_t = Json::string_t;
  bool syntax_ok = true;
  size_t depth = 0;

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const string_t&) { return true; }
  bool string(string_t&) { return true; }
  bool key(string_t&) { return true; }
  // Past the depth limit the builder stops reading, so the rest is not judged.
  bool start_object() { return ++depth <= kMaxJsonDepth; }
  bool start_array() { return ++depth <= kMaxJsonDepth; }
  bool end_object() { return --depth, true; }
  bool end_array() { return --depth, true; }
  bool parse_error() {
    syntax_ok = false;
    return false;
  }
};

}  // namespace

ParsedBody parse_json_body(std::string_view body, const ArrayStream* stream) {
  ParsedBody out;
  Builder builder(out, stream);
  bool ok = read_json(body, builder);
  if (!out.syntax_ok) {
    out.value = Json();
    return out;
  }
  if (!ok) {
    // Refused part-way (too deep): nothing of it is kept.
    out.value = Json::object();
  }
  return out;
}

bool json_syntax_ok(std::string_view body) {
  SyntaxCheck check;
  read_json(body, check);
  return check.syntax_ok;
}

std::string invalid_json_text(std::string_view command) {
  return "invalid JSON arguments for command " + std::string(command);
}

}  // namespace vantorell::shell
