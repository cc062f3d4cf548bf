#pragma once
// A loopback stand-in for the AI providers' streaming chat endpoints: the
// OpenAI-compatible and Anthropic server-sent events and Ollama's
// line-delimited JSON. Each reply is a script of chunks, one chunk per write
// of a chunked body; a script can stop and wait mid-stream, like a provider
// that goes silent.
#include <chrono>
#include <condition_variable>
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

class ChatStreamServer {
 public:
  struct Step {
    std::string data;                    // written as one chunk
    std::chrono::milliseconds delay{0};  // before writing
    bool hang = false;                   // write nothing until release()
  };
  struct Script {
    int status = 200;
    std::string error_body;  // the whole body when status >= 400
    std::vector<Step> steps;
  };
  struct Request {
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    Json body;
  };

  ChatStreamServer();  // 127.0.0.1, a free port
  ~ChatStreamServer();
  ChatStreamServer(const ChatStreamServer&) = delete;
  ChatStreamServer& operator=(const ChatStreamServer&) = delete;

  int port() const { return port_; }
  std::string url() const;  // http://127.0.0.1:<port>

  // Whether GET /api/version answers like Ollama (else 404, like LM Studio).
  void set_ollama(bool on);
  // The reply to every chat request from now on.
  void set_script(Script script);
  std::vector<Request> requests() const;

  // Lets every stream waiting at a hang step go on.
  void release();
  // True once a stream reached a hang step.
  bool wait_hanging(std::chrono::milliseconds timeout);
  // True once a write to a client failed because it had closed its connection.
  bool wait_client_gone(std::chrono::milliseconds timeout);

  // Scripts in each provider's wire format; pieces become text lines.
  static Script openai_stream(const std::vector<std::string>& pieces, bool done_line = true);
  static Script anthropic_stream(const std::vector<std::string>& pieces);
  static Script ollama_stream(const std::vector<std::string>& pieces);
  static std::string openai_line(const std::string& piece);
  static std::string anthropic_line(const std::string& piece);
  static std::string ollama_line(const std::string& piece);

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool ollama_ = false;
  bool released_ = false;
  bool hanging_ = false;
  bool client_gone_ = false;
  bool stopping_ = false;
  Script script_;
  std::vector<Request> requests_;
};

}  // namespace vantorell::testing
