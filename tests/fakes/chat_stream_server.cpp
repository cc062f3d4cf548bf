/*
 * Plays a script of chunks as the streamed reply to a chat POST, in server-sent events or
 * line-delimited JSON depending on the path. The handler records the request, copies the current
 * script and hands httplib a provider that plays one step per call. The test steers a running
 * stream through flags guarded by mu_ and announced on cv_: wait_hanging() tells it that a stream
 * has paused, release() lets it go on, and wait_client_gone() reports a failed write. The static
 * builders make the scripts for the three wire formats.
 */
#include "fakes/chat_stream_server.h"

#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <cctype>

namespace vantorell::testing {

ChatStreamServer::ChatStreamServer() : server_(std::make_unique<httplib::Server>()) {
  // A write to a client that hung up must fail, not end the test program.
  ::signal(SIGPIPE, SIG_IGN);

  server_->Get("/api/version", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu_);
    if (ollama_) {
      res.set_content(R"({"version":"0.9.0"})", "application/json");
    } else {
      res.status = 404;
      res.set_content("Not Found", "text/plain");
    }
  });

  auto chat = [this](const httplib::Request& req, httplib::Response& res) {
    Request rec;
    rec.path = req.path;
    for (const auto& [name, value] : req.headers) {
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      rec.headers[lower] = value;
    }
    // A body that is not JSON is recorded as a discarded value; the reply does not depend on it.
    rec.body = Json::parse(req.body, nullptr, false);
    Script script;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(std::move(rec));
      // Copied under the lock, so a later set_script() affects new requests but not a stream
      // already playing.
      script = script_;
    }
    if (script.status >= 400) {
      res.status = script.status;
      res.set_content(script.error_body, "application/json");
      return;
    }
    const bool sse = req.path != "/api/chat";
    // The provider runs after this handler has returned, so the steps and the position live on the
    // heap; copies of the lambda share the same position.
    auto steps = std::make_shared<std::vector<Step>>(std::move(script.steps));
    auto next = std::make_shared<size_t>(0);
    res.set_chunked_content_provider(
        sse ? "text/event-stream" : "application/x-ndjson", [this, steps, next](size_t, httplib::DataSink& sink) {
          // Reached one call after the last step: done() ends the chunked body properly, so the
          // client sees a complete reply.
          if (*next >= steps->size()) {
            sink.done();
            return true;
          }
          // The position moves on before the step is played, so a hang step is not repeated once
          // it is released.
          const Step& step = (*steps)[(*next)++];
          // Sleeps without holding mu_, so other requests and the waiting test are not held up.
          if (step.delay.count() > 0) std::this_thread::sleep_for(step.delay);
          if (step.hang) {
            std::unique_lock lock(mu_);
            hanging_ = true;
            cv_.notify_all();
            // wait() lets go of mu_ while paused, which release() and the destructor need in order
            // to set their flags. released_ is not reset, so after one release() later hang steps
            // pass straight through.
            cv_.wait(lock, [this] { return released_ || stopping_; });
            // False on shutdown cancels the reply without its proper end; after a release, true
            // makes httplib call again for the next step.
            return !stopping_;
          }
          if (!sink.write(step.data.data(), step.data.size())) {
            std::lock_guard lock(mu_);
            client_gone_ = true;
            cv_.notify_all();
            return false;
          }
          return true;
        });
  };
  server_->Post("/v1/chat/completions", chat);
  server_->Post("/v1/messages", chat);
  server_->Post("/api/chat", chat);

  // Bound before the thread starts: connections wait in the backlog until it accepts.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the thread is listening would be lost and the join in the
  // destructor would wait for ever.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ChatStreamServer::~ChatStreamServer() {
  {
    std::lock_guard lock(mu_);
    // Must come before stop() and the join: a stream paused at a hang step would otherwise keep
    // its worker, and so the listening thread, from finishing.
    stopping_ = true;
    cv_.notify_all();
  }
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string ChatStreamServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ChatStreamServer::set_ollama(bool on) {
  std::lock_guard lock(mu_);
  ollama_ = on;
}

void ChatStreamServer::set_script(Script script) {
  std::lock_guard lock(mu_);
  script_ = std::move(script);
}

std::vector<ChatStreamServer::Request> ChatStreamServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void ChatStreamServer::release() {
  std::lock_guard lock(mu_);
  released_ = true;
  cv_.notify_all();
}

bool ChatStreamServer::wait_hanging(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // The flag is tested before waiting, so a hang reached before this call returns true at once;
  // false means the timeout passed first.
  return cv_.wait_for(lock, timeout, [this] { return hanging_; });
}

bool ChatStreamServer::wait_client_gone(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return client_gone_; });
}

std::string ChatStreamServer::openai_line(const std::string& piece) {
  Json chunk{{"id", "chatcmpl-1"},
             {"object", "chat.completion.chunk"},
             {"choices", Json::array({Json{{"index", 0}, {"delta", {{"content", piece}}}, {"finish_reason", nullptr}}})}};
  // dump() escapes line breaks inside the piece, so the JSON stays on one data line; the blank
  // line ends the event.
  return "data: " + chunk.dump() + "\n\n";
}

std::string ChatStreamServer::anthropic_line(const std::string& piece) {
  Json event{{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", piece}}}};
  return "event: content_block_delta\ndata: " + event.dump() + "\n\n";
}

std::string ChatStreamServer::ollama_line(const std::string& piece) {
  Json line{{"model", "m"}, {"message", {{"role", "assistant"}, {"content", piece}}}, {"done", false}};
  return line.dump() + "\n";
}

ChatStreamServer::Script ChatStreamServer::openai_stream(const std::vector<std::string>& pieces, bool done_line) {
  Script s;
  // A line starting with a colon is a comment in server-sent events, so the client has to skip it
  // before the first piece.
  s.steps.push_back({": keep-alive\n\n"});
  for (const auto& p : pieces) s.steps.push_back({openai_line(p)});
  s.steps.push_back(
      {R"(data: {"id":"chatcmpl-1","choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"
       "\n\n"});
  // Without this line the stream ends after the chunk with finish_reason "stop", so a client can
  // be tested on both endings.
  if (done_line) s.steps.push_back({"data: [DONE]\n\n"});
  return s;
}

ChatStreamServer::Script ChatStreamServer::anthropic_stream(const std::vector<std::string>& pieces) {
  Script s;
  s.steps.push_back({"event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_1\"}}\n\n"});
  s.steps.push_back(
      {"event: content_block_start\ndata: "
       "{\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n"});
  // An event without text between the block's start and its first piece; a reader has to pass over
  // it.
  s.steps.push_back({"event: ping\ndata: {\"type\":\"ping\"}\n\n"});
  for (const auto& p : pieces) s.steps.push_back({anthropic_line(p)});
  s.steps.push_back({"event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n"});
  s.steps.push_back(
      {"event: message_delta\ndata: "
       "{\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},\"usage\":{\"output_tokens\":9}}\n\n"});
  s.steps.push_back({"event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n"});
  return s;
}

ChatStreamServer::Script ChatStreamServer::ollama_stream(const std::vector<std::string>& pieces) {
  Script s;
  for (const auto& p : pieces) s.steps.push_back({ollama_line(p)});
  // The closing line carries empty content and done true; for pieces "a" and "b" the script has
  // three steps, the first two with done false.
  s.steps.push_back({R"({"model":"m","message":{"role":"assistant","content":""},"done":true,"done_reason":"stop"})"
                     "\n"});
  return s;
}

}  // namespace vantorell::testing
