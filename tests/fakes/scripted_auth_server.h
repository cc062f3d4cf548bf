#pragma once
// A loopback stand-in for the hosted sign-in service that replies whatever a
// test scripts (status and raw body per path) and records every request, for
// the replies the local sign-in service never gives (rate limits, odd bodies).
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace vantorell::testing {

class ScriptedAuthServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
  };
  struct Request {
    std::string method;
    std::string target;  // path and query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };
  ScriptedAuthServer();
  ~ScriptedAuthServer();
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Replies for a path (without query); any other path gets 404.
  void script(const std::string& path, Reply reply);
  std::vector<Request> requests() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::map<std::string, Reply> replies_;
  std::vector<Request> requests_;
};

}  // namespace vantorell::testing
