#pragma once
// A loopback server whose replies never end: the head of a 200 reply, then
// the same piece of body over and over until the client hangs up. It stands
// in for a broken or hostile server to show that a reader stops at its
// limit. A request for any other path than the one given is answered 404.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantorell::testing {

class EndlessServer {
 public:
  struct Options {
    std::string path_prefix = "/";                 // requests under it get the endless reply
    std::string content_type = "application/json";
    std::string first;                             // sent once before the repeated piece
    std::string piece = std::string(4096, 'a');    // repeated without end
    // A Content-Length to declare instead of sending the body chunked.
    std::optional<uint64_t> declared_length;
    // Sending stops here (a test must end even when a reader has no limit).
    uint64_t most = uint64_t{256} << 20;
  };

  explicit EndlessServer(Options options);  // 127.0.0.1, a free port
  ~EndlessServer();
  EndlessServer(const EndlessServer&) = delete;
  EndlessServer& operator=(const EndlessServer&) = delete;

  int port() const { return port_; }
  std::string url() const;  // http://127.0.0.1:<port>
  // Body bytes written so far over all connections.
  uint64_t sent() const { return sent_.load(); }
  // Endless replies begun so far.
  int replies() const { return replies_.load(); }

 private:
  void serve(int fd);

  Options options_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> sent_{0};
  std::atomic<int> replies_{0};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

}  // namespace vantorell::testing
