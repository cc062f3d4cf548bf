/*
 * Answers GET, POST and PUT on any path from a table the test fills, and logs each request in the
 * order handled. One handler serves all three methods, so a reply depends on the path alone. One
 * mutex guards both the table and the log, because server threads use them while the test scripts
 * and reads.
 */
#include "fakes/scripted_auth_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>

namespace vantorell::testing {

ScriptedAuthServer::ScriptedAuthServer() : server_(std::make_unique<httplib::Server>()) {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    Request r{req.method, req.target, {}, req.body};
    for (const auto& [k, v] : req.headers) {
      std::string lower = k;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      // A repeated header keeps only its last value.
      r.headers[lower] = v;
    }
    std::lock_guard lock(mu_);
    // Logged before the lookup, so requests answered 404 are recorded too.
    requests_.push_back(std::move(r));
    auto it = replies_.find(req.path);
    if (it == replies_.end()) {
      res.status = 404;
      return;
    }
    res.status = it->second.status;
    res.set_content(it->second.body, "application/json");
  };
  server_->Get(".*", handle);
  server_->Post(".*", handle);
  server_->Put(".*", handle);
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop() before the loop runs would be lost.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedAuthServer::~ScriptedAuthServer() {
  server_->stop();
  thread_.join();
}

void ScriptedAuthServer::script(const std::string& path, Reply reply) {
  std::lock_guard lock(mu_);
  replies_[path] = std::move(reply);
}

std::vector<ScriptedAuthServer::Request> ScriptedAuthServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

}  // namespace vantorell::testing
