#pragma once
// The loopback host's HTTP/1.1 transport, on standalone Asio. Reading,
// writing and waiting for an answer cost no thread, so no client (idle,
// half-sent, streaming events, waiting on a slow command) can hold the host:
// every connection is a few buffers and a timer on one I/O thread.
//
// What it promises its user:
// - the request as sent: the path still percent-encoded (decoded once, by the
//   router), header names in lower case, empty header values kept;
// - exactly one answer per request, sent from any thread; TCP_NODELAY and one
//   gathered write per answer, so a reply never waits for a delayed ACK;
// - kept-alive connections without a request cap, closed after an idle
//   minute (announced in Keep-Alive); a request that stops half-way is closed
//   after a few seconds without progress, and one that trickles in is closed
//   at its deadline (one for the head, one for the body), whatever its pace;
// - when connections run into the descriptor limit, the one idle longest is
//   closed to make room, so a flood never shuts a good caller out;
// - no memory for a body before its request's head has passed the user's
//   check (which also sets how large that body may be), and then only as its
//   bytes arrive; the bodies held at once have a budget over all
//   connections, so a caller that declares a huge body and sends one byte
//   costs nothing, and many at once are answered 503, not the allocator;
// - a request with two Host headers is refused: which one counts would
//   differ between whoever checks it and whoever acts on it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorell::shell::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string path;   // without the query, still percent-encoded
  std::string query;  // after "?", still percent-encoded
  Headers headers;    // names in lower case, in arrival order
  std::string body;
  // The last value of a header, or null when absent.
  const std::string* header(std::string_view lower_name) const;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
};

class Connection;

struct Limits {
  // The largest body a request may carry when the head check names no other
  // size (413 past it).
  size_t max_body = size_t{1} << 20;
  // The bytes of request bodies held at once over all connections: declared
  // by requests being read, or read and handed over but not yet answered
  // (503 past it). Never less than the largest body a head check allows.
  size_t body_budget = size_t{64} << 20;
};

// What the server does with a request whose head has been read, before it
// takes in a byte of its body.
struct HeadVerdict {
  enum class Kind { Read, Answer, Drop };
  Kind kind = Kind::Read;
  size_t max_body = 0;  // Read: the largest body this request may carry
  Response answer;      // Answer: sent at once; the connection then closes

  static HeadVerdict read(size_t max_body) { return {Kind::Read, max_body, {}}; }
  static HeadVerdict refuse(Response r) { return {Kind::Answer, 0, std::move(r)}; }
  static HeadVerdict drop() { return {Kind::Drop, 0, {}}; }
};

// One request and its one answer. Every member may be called from any thread.
class Exchange {
 public:
  // body_charge: what the body holds of the server's budget, given back
  // once the exchange is answered.
  Exchange(std::shared_ptr<Connection> conn, Request req, size_t body_charge = 0);
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  const Request& request() const { return req_; }
  // Moves the body out (a large batch is not copied on its way in).
  std::string take_body() { return std::move(req_.body); }
  // Sends the answer; later calls do nothing.
  void respond(Response response);
  // Closes the connection without writing a byte.
  void drop();
  // Turns the connection into an open-ended stream (Server-Sent Events):
  // the status line and headers go out now, `push` appends bytes in order,
  // and `on_close` runs once on the I/O thread when the client goes away.
  void open_stream(Headers headers, std::function<void()> on_close);
  // Appends bytes to an open stream; false once the stream has closed.
  bool push(std::string bytes);
  // Turns true when the client closes its connection before the answer:
  // whatever the call still does is for nobody.
  std::shared_ptr<const std::atomic<bool>> caller_gone() const { return gone_; }
  void mark_caller_gone() { gone_->store(true); }

 private:
  void release_body();

  std::shared_ptr<Connection> conn_;
  Request req_;
  std::atomic_flag answered_ = ATOMIC_FLAG_INIT;
  std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<size_t> body_charge_;
};

class Server {
 public:
  // Called on the I/O thread for every complete request. The handler must
  // answer (or drop, or stream) the exchange eventually, from any thread;
  // anything slow belongs on another thread.
  using Handler = std::function<void(std::shared_ptr<Exchange>)>;
  // Called on the I/O thread with a request whose head has been read and
  // whose body has not (Request::body is empty). Without one, every body up
  // to Limits::max_body is read.
  using HeadCheck = std::function<HeadVerdict(const Request& head)>;

  explicit Server(Handler handler, HeadCheck check = nullptr, Limits limits = {});
  ~Server();

  // Binds 127.0.0.1:port (0 = any free port); returns the port or -1.
  int bind(int port);
  // Serves on a socket already listening on 127.0.0.1 (handed over by the
  // process this one restarted from); returns its port, or -1 when the
  // descriptor is no such socket.
  int adopt(int fd);
  // The listening socket's descriptor (-1 before bind or adopt).
  int listener() const;
  // Takes no new connection from now on; those that come wait in the
  // listening socket's queue (for the program a restart hands it to).
  // Connections already open are served as before. Any thread.
  void stop_accepting();
  // Serves on the calling thread until stop().
  void run();
  // Closes the listening socket and every connection; any thread. For a
  // restart, answers already on their way are written to their end, and each
  // call still waiting for its answer (the one that restarts the program) is
  // answered 503 with the header X-Restarting, so no browser sends it again
  // to the program that takes over.
  void stop(bool restarting = false);

 private:
  friend class Connection;
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vantorell::shell::http
