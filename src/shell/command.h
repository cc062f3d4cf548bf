#pragma once
// A call from the page to the core, and the one reply it gets.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "shell/json.h"

namespace vantorell::shell {

class App;

// The outcome of a command: its JSON result, or its error value (a JSON
// string for a plain-text error, an object for the account errors).
struct Outcome {
  bool ok = true;
  Json value;

  static Outcome success(Json v = nullptr) { return {true, std::move(v)}; }
  static Outcome failure(std::string text) { return {false, Json(std::move(text))}; }
  static Outcome failure_value(Json v) { return {false, std::move(v)}; }
};

using RawBytes = std::string;

// One-shot reply handle. Sending twice is a programming error; dropping a
// handle without sending (the restart command) leaves the page waiting.
// Copies share one state, so the reply goes out once whichever copy sends.
class Reply {
 public:
  using Sink = std::function<void(Outcome)>;
  Reply() = default;
  explicit Reply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }
  void send(Outcome outcome) {
    if (!state_ || state_->sent.exchange(true)) return;
    state_->sink(std::move(outcome));
  }

 private:
  struct State {
    Sink sink;
    std::atomic<bool> sent{false};
  };
  std::shared_ptr<State> state_;
};

struct CommandCall {
  std::string name;
  // A JSON value (as a rule an object of arguments) or raw bytes.
  std::variant<Json, RawBytes> payload;
  // Header names in lower case.
  std::map<std::string, std::string> headers;
  App* app = nullptr;
  Reply reply;

  bool is_raw() const { return std::holds_alternative<RawBytes>(payload); }
};

}  // namespace vantorell::shell
