#pragma once
// A streamed chat reply: the providers' line formats, the reply assembled
// line by line under the recommendation guard, and the cutting of the reply
// into sentence-sized pieces for the page.
#include <functional>
#include <string>
#include <string_view>

#include "ai/provider.h"
#include "chat/recommendation_guard.h"

namespace vantorell::chat {

// What one line of a provider's stream carries.
struct StreamEvent {
  enum class Kind { Text, Stop, Error, Skip };
  enum class StopReason { None, Cut, Refusal };
  Kind kind = Kind::Skip;
  std::string text;  // Text: the piece; Error: the provider's message
  StopReason reason = StopReason::None;

  static StreamEvent piece(std::string t) { return {Kind::Text, std::move(t), StopReason::None}; }
  static StreamEvent stop(StopReason r = StopReason::None) { return {Kind::Stop, {}, r}; }
  static StreamEvent error(std::string m) { return {Kind::Error, std::move(m), StopReason::None}; }
  static StreamEvent skip() { return {}; }
};

using LineParser = StreamEvent (*)(std::string_view line);

// Anthropic Messages, server-sent events.
StreamEvent parse_anthropic_event(std::string_view line);
// OpenAI-compatible chat completions, server-sent events.
StreamEvent parse_openai_event(std::string_view line);
// Ollama's chat, one JSON object per line.
StreamEvent parse_ollama_line(std::string_view line);

// Receives each piece for the page, already cleaned of CJK punctuation.
using PieceSink = std::function<void(const std::string& piece)>;

// Emits the next piece of `reply` from `emitted` and advances `emitted`.
// Not final: up to the last sentence or line boundary (none: nothing).
// Final: everything that is left.
void emit_chat_delta(const std::string& reply, size_t& emitted, bool final, const PieceSink& sink);

// The reply of one streamed response body, fed chunk by chunk.
class ReplyStream {
 public:
  ReplyStream(LineParser parser, PieceSink sink) : parser_(parser), sink_(std::move(sink)) {}

  // Takes the next chunk of the body. False once the reply needs no more
  // bytes: it is complete, it was guarded, or it failed.
  bool feed(std::string_view chunk);
  // The body ended: a last line without a line feed counts only as text,
  // then whatever is left is emitted (unless the guard stops it).
  void end_of_body();

  const std::string& reply() const { return reply_; }
  bool done() const { return done_; }
  bool guarded() const { return guarded_; }
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  // False when the stream stops here.
  bool take_line(std::string_view raw);
  bool add_text(const std::string& piece);

  LineParser parser_;
  PieceSink sink_;
  ReplyGuard guard_;
  std::string buffer_;  // bytes not yet split into lines
  std::string reply_;
  size_t emitted_ = 0;
  bool done_ = false;
  bool guarded_ = false;
  std::optional<std::string> failure_;
};

struct StreamedReply {
  std::string text;
  bool guarded = false;
  bool cancelled = false;
};

// Sends the request and streams its reply. A cancel of request_id ends the
// transfer at once, also while the provider sends nothing.
ai::Result<StreamedReply> stream_reply(ai::HttpRequest request, LineParser parser, const std::string& request_id,
                                       const PieceSink& sink);

// Every reply goes through the recommendation guard. Only the benchmark turns
// it off, to price the guard against the bare stream; nothing the page or a
// provider sends can reach this.
void set_reply_guard_for_benchmark(bool on);

}  // namespace vantorell::chat
