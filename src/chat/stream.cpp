#include "chat/stream.h"

#include <atomic>

#include "chat/cancel.h"
#include "platform/utf8.h"
#include "shell/app.h"

namespace vantorell::chat {
namespace {

using Kind = StreamEvent::Kind;
using StopReason = StreamEvent::StopReason;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Anything that is not JSON is "discarded", never an exception: a provider's
// comment or keep-alive line must not end the reply.
Json parse_json(std::string_view text) { return Json::parse(text.begin(), text.end(), nullptr, false); }

const Json* member(const Json* j, const char* key) {
  if (!j || !j->is_object()) return nullptr;
  auto it = j->find(key);
  return it == j->end() ? nullptr : &*it;
}

const std::string* string_member(const Json* j, const char* key) {
  const Json* m = member(j, key);
  return m && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

// The JSON after "data:" of a server-sent event line; discarded otherwise.
Json sse_data(std::string_view line) {
  constexpr std::string_view prefix = "data:";
  if (!line.starts_with(prefix)) return Json(Json::value_t::discarded);
  return parse_json(trim(line.substr(prefix.size())));
}

}  // namespace

StreamEvent parse_anthropic_event(std::string_view line) {
  const Json j = sse_data(line);
  if (j.is_discarded()) return StreamEvent::skip();
  const std::string* type = string_member(&j, "type");
  if (!type) return StreamEvent::skip();
  if (*type == "error") {
    const std::string* message = string_member(member(&j, "error"), "message");
    return StreamEvent::error(message ? *message : "Provider error");
  }
  if (*type == "message_stop") return StreamEvent::stop();
  if (*type == "message_delta") {
    const std::string* reason = string_member(member(&j, "delta"), "stop_reason");
    if (reason && *reason == "refusal") return StreamEvent::stop(StopReason::Refusal);
    if (reason && *reason == "max_tokens") return StreamEvent::stop(StopReason::Cut);
    return StreamEvent::skip();
  }
  if (*type == "content_block_delta") {
    const Json* delta = member(&j, "delta");
    const std::string* delta_type = string_member(delta, "type");
    if (!delta_type || *delta_type != "text_delta") return StreamEvent::skip();
    const std::string* text = string_member(delta, "text");
    return StreamEvent::piece(text ? *text : std::string());
  }
  return StreamEvent::skip();
}

StreamEvent parse_openai_event(std::string_view line) {
  constexpr std::string_view prefix = "data:";
  if (!line.starts_with(prefix)) return StreamEvent::skip();
  const std::string_view rest = trim(line.substr(prefix.size()));
  if (rest == "[DONE]") return StreamEvent::stop();
  const Json j = parse_json(rest);
  if (j.is_discarded()) return StreamEvent::skip();
  if (const Json* error = member(&j, "error"); error && error->is_object())
    if (const std::string* message = string_member(error, "message")) return StreamEvent::error(*message);
  const Json* choices = member(&j, "choices");
  if (!choices || !choices->is_array() || choices->empty()) return StreamEvent::skip();
  const Json* choice = &(*choices)[0];
  const Json* delta = member(choice, "delta");
  // A refusal written out by the model is shown as its reply; only the
  // content filter's stop is a refusal without words.
  if (const std::string* refusal = string_member(delta, "refusal"); refusal && !refusal->empty())
    return StreamEvent::piece(*refusal);
  if (const std::string* finish = string_member(choice, "finish_reason")) {
    if (*finish == "content_filter") return StreamEvent::stop(StopReason::Refusal);
    if (*finish == "length") return StreamEvent::stop(StopReason::Cut);
  }
  if (const std::string* content = string_member(delta, "content"); content && !content->empty())
    return StreamEvent::piece(*content);
  // "stop" ends nothing by itself: the "[DONE]" line (or the end of the body) does.
  return StreamEvent::skip();
}

StreamEvent parse_ollama_line(std::string_view line) {
  const Json j = parse_json(trim(line));
  if (j.is_discarded()) return StreamEvent::skip();
  if (const std::string* error = string_member(&j, "error")) return StreamEvent::error(*error);
  if (const Json* done = member(&j, "done"); done && done->is_boolean() && done->get<bool>()) {
    const std::string* reason = string_member(&j, "done_reason");
    return StreamEvent::stop(reason && *reason == "length" ? StopReason::Cut : StopReason::None);
  }
  if (const std::string* content = string_member(member(&j, "message"), "content"); content && !content->empty())
    return StreamEvent::piece(*content);
  return StreamEvent::skip();
}

void emit_chat_delta(const std::string& reply, size_t& emitted, bool final, const PieceSink& sink) {
  size_t end = emitted;
  if (final) {
    end = reply.size();
  } else {
    // The marks are ASCII, so a byte scan never lands inside a character. A
    // mark at the very end is no boundary yet: "1." may become "1.5".
    for (size_t i = emitted; i < reply.size(); ++i) {
      const char c = reply[i];
      if (c == '\n') {
        end = i + 1;
      } else if ((c == '.' || c == '!' || c == '?' || c == ':') && i + 1 < reply.size() &&
                 (reply[i + 1] == ' ' || reply[i + 1] == '\n')) {
        end = i + 1;
      }
    }
  }
  if (end <= emitted) return;
  const std::string piece = ai::latinize_punctuation(std::string_view(reply).substr(emitted, end - emitted));
  emitted = end;
  sink(piece);
}

namespace {
std::atomic<bool> reply_guard_on{true};
}  // namespace

void set_reply_guard_for_benchmark(bool on) { reply_guard_on = on; }

bool ReplyStream::add_text(const std::string& piece) {
  reply_ += piece;
  // The whole reply so far (advice can start in one piece and end in the
  // next), of which the guard reads again only what can still change.
  if (reply_guard_on && guard_.check(reply_)) {
    guarded_ = true;
    return false;
  }
  return true;
}

bool ReplyStream::take_line(std::string_view raw) {
  const std::string line(trim_end(platform::utf8::lossy(raw)));
  StreamEvent event = parser_(line);
  switch (event.kind) {
    case Kind::Text:
      if (!add_text(event.text)) return false;
      emit_chat_delta(reply_, emitted_, false, sink_);
      return true;
    case Kind::Stop:
      if (event.reason == StopReason::Refusal) {
        failure_ = "The model declined to answer this message.";
      } else if (event.reason == StopReason::Cut && reply_.empty()) {
        failure_ = "The model's reply was cut off before it started. Try again.";
      } else {
        done_ = true;
      }
      return false;
    case Kind::Error:
      failure_ = std::move(event.text);
      return false;
    case Kind::Skip:
      return true;
  }
  return true;
}

bool ReplyStream::feed(std::string_view chunk) {
  if (done_ || guarded_ || failure_) return false;
  // Lines are cut from bytes, never from a chunk on its own: a character can
  // straddle two chunks.
  buffer_.append(chunk);
  size_t taken = 0;
  for (size_t nl; (nl = buffer_.find('\n', taken)) != std::string::npos;) {
    const std::string_view line = std::string_view(buffer_).substr(taken, nl + 1 - taken);
    taken = nl + 1;
    if (!take_line(line)) {
      buffer_.erase(0, taken);
      return false;
    }
  }
  buffer_.erase(0, taken);
  return true;
}

void ReplyStream::end_of_body() {
  if (guarded_ || failure_) return;
  if (!done_ && !buffer_.empty()) {
    // Only text counts on an unfinished last line: a stop or error there
    // arrived without its line end and is not trusted.
    StreamEvent event = parser_(std::string(trim_end(platform::utf8::lossy(buffer_))));
    buffer_.clear();
    if (event.kind == Kind::Text && !add_text(event.text)) return;
  }
  emit_chat_delta(reply_, emitted_, true, sink_);
}

ai::Result<StreamedReply> stream_reply(ai::HttpRequest request, LineParser parser, const std::string& request_id,
                                       const PieceSink& sink) {
  using R = ai::Result<StreamedReply>;
  ReplyStream stream(parser, sink);
  bool cancelled = false;
  // The page's Stop, or a restart of the program, which stops the reply as
  // Stop does rather than wait for it.
  auto stop_asked = [&] { return take_cancelled(request_id) || shell::restart_under_way(); };
  // Seen before each chunk is read ...
  request.on_body = [&](std::string_view chunk) {
    if (cancelled || stop_asked()) {
      cancelled = true;
      return false;
    }
    return stream.feed(chunk);
  };
  // ... and also while nothing arrives: the client polls this about once a
  // second, so a silent provider cannot hold a cancelled reply open until
  // the request's long time limit.
  request.cancelled = [&] {
    if (!cancelled && stop_asked()) cancelled = true;
    return cancelled;
  };
  const ai::HttpResult result = ai::http_send(request);
  // Stopped by a restart before the client asked us (not yet sent).
  if (result.error && result.error->kind == ai::TransportError::Kind::Cancelled && shell::restart_under_way())
    cancelled = true;

  if (cancelled) return StreamedReply{ai::latinize_punctuation(stream.reply()), false, true};
  if (!result.got_reply()) {
    ai::TransportError error = result.error.value_or(ai::TransportError{ai::TransportError::Kind::Other, "no reply"});
    return R::failure(ai::describe_request_error(request.url, error));
  }
  if (result.status >= 400) return R::failure(ai::describe_http_error(result.status, result.body));
  if (stream.failure()) return R::failure(*stream.failure());
  if (stream.guarded()) return StreamedReply{ai::latinize_punctuation(stream.reply()), true, false};
  // A transfer the stream itself ended (its reply complete) is no read error.
  if (result.error && !stream.done()) return R::failure(result.error->text);
  stream.end_of_body();
  return StreamedReply{ai::latinize_punctuation(stream.reply()), stream.guarded(), false};
}

}  // namespace vantorell::chat
