/*
 * Runs an HTTP server on a loopback port that answers GET and POST from replies queued per method
 * and path, and keeps a copy of each such request. The constructor starts the listening thread, so
 * the handler runs on httplib's threads while the test calls script(), clear() or requests(); mu_
 * guards the queues and the record they share. A test scripts its routes, points the client at
 * url(), then reads requests() back. The destructor stops the server and joins the thread.
 */
#include "fakes/ai_provider_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace vantorell::testing {

// The false turns parse exceptions off, so a malformed body gives a discarded value instead of a
// throw.
Json AiProviderServer::Request::json() const { return Json::parse(body, nullptr, false); }

AiProviderServer::AiProviderServer() : server_(std::make_unique<httplib::Server>()) {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    Request rec;
    rec.method = req.method;
    rec.path = req.target.empty() ? req.path : req.target;
    for (const auto& [name, value] : req.headers) {
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      rec.headers[lower] = value;
    }
    rec.body = req.body;
    Reply reply{404, "not found", "text/plain"};
    {
      // The lock covers recording and choosing only; the reply is copied out, so script() or
      // clear() can change the queues while it is being sent.
      std::lock_guard lock(mu_);
      requests_.push_back(rec);
      // The key uses the path without its query, unlike the recorded one: "/x?a=1" is answered by
      // the script for "/x".
      auto it = scripts_.find(req.method + " " + req.path);
      if (it != scripts_.end() && !it->second.empty()) {
        reply = it->second.front();
        // With replies A and B, the first request gets A and pops it; the second and later ones
        // get B, which stays.
        if (it->second.size() > 1) it->second.pop_front();
      }
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    res.set_content(reply.body, reply.content_type);
  };
  server_->Get(".*", handle);
  server_->Post(".*", handle);
  // Binding here, before the thread starts, lets url() give the real port as soon as the
  // constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The port is bound and listening already; wait for the accept loop too.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

AiProviderServer::~AiProviderServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string AiProviderServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void AiProviderServer::script(const std::string& method, const std::string& path, std::vector<Reply> replies) {
  std::lock_guard lock(mu_);
  // Replaces what was left of an earlier script; an empty list makes the route answer 404 again.
  scripts_[method + " " + path] = std::deque<Reply>(replies.begin(), replies.end());
}

void AiProviderServer::clear() {
  std::lock_guard lock(mu_);
  scripts_.clear();
  requests_.clear();
}

std::vector<AiProviderServer::Request> AiProviderServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

AiProviderServer::Reply AiProviderServer::openai_text(const std::string& content) {
  return json(200, {{"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}});
}

AiProviderServer::Reply AiProviderServer::ollama_text(const std::string& content) {
  return json(200, {{"message", {{"role", "assistant"}, {"content", content}}}, {"done", true}, {"done_reason", "stop"}});
}

AiProviderServer::Reply AiProviderServer::anthropic_text(const std::string& content) {
  return json(200, {{"content", Json::array({{{"type", "text"}, {"text", content}}})}, {"stop_reason", "end_turn"}});
}

AiProviderServer::Reply AiProviderServer::json(int status, const Json& body) {
  return Reply{status, body.dump(), "application/json"};
}

int closed_port() {
  // Bind a port without listening, then let it go: connecting is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname() then writes the chosen port back into addr.
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace vantorell::testing
