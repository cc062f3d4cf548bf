#pragma once
// A loopback stand-in for an AI provider's plain (non-streaming) endpoints:
// OpenAI-compatible chat completions and model list, Ollama's version and
// chat, Anthropic's messages and model lookup. Each route plays a script of
// canned replies and every request is recorded as it arrived.
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/json.h"

namespace httplib {
class Server;
}

namespace vantorell::testing {

class AiProviderServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::map<std::string, std::string> headers = {};  // extra reply headers
  };
  struct Request {
    std::string method;
    std::string path;  // with the query, as sent
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    Json json() const;  // the body parsed (discarded when not JSON)
  };

  AiProviderServer();  // 127.0.0.1, a free port
  ~AiProviderServer();
  AiProviderServer(const AiProviderServer&) = delete;
  AiProviderServer& operator=(const AiProviderServer&) = delete;

  int port() const { return port_; }
  std::string url() const;  // http://127.0.0.1:<port>

  // Replies for "METHOD /path", played in order; the last one repeats.
  // A route without a script answers 404 "not found".
  void script(const std::string& method, const std::string& path, std::vector<Reply> replies);
  void clear();
  std::vector<Request> requests() const;

  // Canned bodies in each wire format.
  static Reply openai_text(const std::string& content);
  static Reply ollama_text(const std::string& content);
  static Reply anthropic_text(const std::string& content);
  static Reply json(int status, const Json& body);

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::map<std::string, std::deque<Reply>> scripts_;
  std::vector<Request> requests_;
};

// A loopback port with nothing listening on it.
int closed_port();

}  // namespace vantorell::testing
