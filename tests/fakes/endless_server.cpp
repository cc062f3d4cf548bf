/*
 * Answers a request whose path starts with the configured prefix with a body that repeats one
 * piece until the client hangs up, the server is destroyed or a byte limit is reached. One thread
 * accepts, and each connection gets its own thread in serve(). They share stopping_, which the
 * destructor sets, and the counters replies_ and sent_, which add up over all connections. Waits
 * on sockets last at most 100 ms at a time, so the threads notice stopping_ and can be joined.
 */
#include "fakes/endless_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace vantorell::testing {

namespace {

// Gives up when the test ends, even on a client that stopped reading.
bool send_all(int fd, const std::string& bytes, const std::atomic<bool>& stopping) {
  for (size_t at = 0; at < bytes.size();) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 100) < 0 || stopping) return false;
    // No event means the 100 ms ran out with the client's window still full; go round again and
    // look at stopping_.
    if (!(p.revents & (POLLOUT | POLLERR | POLLHUP))) continue;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE;
    // MSG_DONTWAIT keeps a full buffer from blocking past the poll. A short send is normal, so
    // `at` moves by what was taken.
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

std::string chunk(const std::string& bytes) {
  char size[32];
  // The size is in hex: 26 bytes become "1a", a line break, the bytes and a line break. Empty
  // input would give "0", which marks the end of a chunked body.
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + bytes + "\r\n";
}

}  // namespace

EndlessServer::EndlessServer(Options options) : options_(std::move(options)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("the endless server cannot listen");
  // The bind asked for port 0, so the real number is known only after getsockname() has filled
  // addr.
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] {
    for (;;) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 100) < 0 || stopping_) return;
      if (!(p.revents & POLLIN)) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) connections_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

EndlessServer::~EndlessServer() {
  stopping_ = true;
  // The acceptor goes first because it alone adds to connections_; once it has ended, the loop
  // below sees every thread.
  acceptor_.join();
  for (auto& t : connections_) t.join();
  ::close(listener_);
}

std::string EndlessServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void EndlessServer::serve(int fd) {
  // The request's head is enough to answer; its body is left unread.
  std::string in;
  char buf[8192];
  while (in.find("\r\n\r\n") == std::string::npos && !stopping_) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  const size_t space = in.find(' ');
  // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, so four characters from 4 give "/a?b",
  // query included.
  const std::string path = space == std::string::npos ? "" : in.substr(space + 1, in.find(' ', space + 1) - space - 1);
  if (!path.starts_with(options_.path_prefix)) {
    send_all(fd, "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found", stopping_);
    ::close(fd);
    return;
  }
  ++replies_;
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + options_.content_type + "\r\nConnection: close\r\n";
  const bool chunked = !options_.declared_length;
  // With a declared length the pieces go out raw and the header need not match what is sent;
  // without one each piece is framed as a chunk.
  head += chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + std::to_string(*options_.declared_length) + "\r\n";
  head += "\r\n";
  bool open = send_all(fd, head, stopping_);
  // An empty first part is skipped, as its chunk would end the body before the repeated piece.
  if (open && !options_.first.empty()) {
    open = send_all(fd, chunked ? chunk(options_.first) : options_.first, stopping_);
    if (open) sent_ += options_.first.size();
  }
  // Framed once here, since the same bytes go out on each round.
  const std::string repeated = chunked ? chunk(options_.piece) : options_.piece;
  // Until the client hangs up, or so much went that a reader without a
  // limit is plain to see (the reply then ends cut off).
  while (open && !stopping_ && sent_ < options_.most) {
    open = send_all(fd, repeated, stopping_);
    // Counts the piece without its chunk framing, and only once it was sent whole. With a limit of
    // 10 and a piece of 4, a single connection with no first part stops at 12.
    if (open) sent_ += options_.piece.size();
  }
  ::close(fd);
}

}  // namespace vantorell::testing
