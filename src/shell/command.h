#pragma once
// A call from the page to the core, and the one reply it gets.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/json.h"

namespace vantorell::shell {

class App;

// The outcome of a command: its JSON result, or its error value (a JSON
// string for a plain-text error, an object for the account errors).
struct Outcome {
  bool ok = true;
  Json value;
  // A success's value already written as JSON text, sent as it is in place
  // of `value`: a large query result is written once, straight from its
  // rows, never held as a JSON tree.
  std::string json_text;

  static Outcome success(Json v = nullptr) { return {true, std::move(v), {}}; }
  static Outcome success_json_text(std::string text) { return {true, nullptr, std::move(text)}; }
  static Outcome failure(std::string text) { return {false, Json(std::move(text)), {}}; }
  static Outcome failure_value(Json v) { return {false, std::move(v), {}}; }
};

using RawBytes = std::string;

// A JSON body left as text for a command that reads it as it runs: a batch
// of statements can be tens of megabytes, and its parsed form several times
// that.
struct JsonText {
  std::string text;
};

// One-shot reply handle. Every accepted call is answered exactly once:
// copies share one state, so the reply goes out once whichever copy sends; a
// sink that throws on the outcome (a value it cannot write) is handed a plain
// error instead, so the page is never left waiting; and a call whose handles
// are all let go without a reply is answered with an error. The restart
// command alone never replies: the process ends before its handle does.
class Reply {
 public:
  using Sink = std::function<void(Outcome)>;
  Reply() = default;
  explicit Reply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }
  void send(Outcome outcome) {
    if (state_) state_->deliver(std::move(outcome));
  }

 private:
  struct State {
    Sink sink;
    std::atomic<bool> sent{false};
    void deliver(Outcome outcome) {
      if (sent.exchange(true)) return;
      try {
        sink(std::move(outcome));
      } catch (const std::exception& e) {
        sink(Outcome::failure(std::string("the reply could not be sent: ") + e.what()));
      }
    }
    ~State() {
      try {
        if (sink) deliver(Outcome::failure("the command ended without a reply"));
      } catch (...) {
      }
    }
  };
  std::shared_ptr<State> state_;
};

// Something the body's parser refused, under the top-level key (the
// argument) it belongs to: a field given twice, or nesting too deep. A fatal
// fault spoils the whole body.
struct PayloadFault {
  std::string key;
  std::string message;
  bool fatal = false;
};

// How large a call's body may grow. Most calls are small; those that carry
// bulk (a batch of statements, an image, a file's contents, a chat's or a
// review's context) get room for it.
enum class BodySize { Small, Bulk };

struct CommandCall {
  std::string name;
  // A JSON value (as a rule an object of arguments), raw bytes, or the JSON
  // text of a command that reads its body itself.
  std::variant<Json, RawBytes, JsonText> payload;
  // Header names in lower case.
  std::map<std::string, std::string> headers;
  // What the body's parser refused; argument decoding reports it.
  std::vector<PayloadFault> faults;
  App* app = nullptr;
  Reply reply;
  // Set when the caller has gone away while the call runs (its connection
  // closed); null where the host cannot tell.
  std::shared_ptr<const std::atomic<bool>> caller_gone;

  bool is_raw() const { return std::holds_alternative<RawBytes>(payload); }
};

}  // namespace vantorell::shell
