#include "shell/loopback_server.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <list>
#include <optional>

namespace vantorell::shell::http {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Longer than any pause a page or a test makes between two calls; announced
// in Keep-Alive so clients retire a connection before the server does.
constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr int kIdleTimeoutSeconds = 60;
// A request that has begun must keep moving.
constexpr auto kStallTimeout = std::chrono::seconds(10);
// ... and must end in time, however steadily it trickles in: its head within
// a fixed time of its first byte, its body within a fixed time plus what the
// bytes received so far earn at a rate far below any real sender's.
constexpr auto kHeadDeadline = std::chrono::seconds(10);
constexpr auto kBodyDeadline = std::chrono::seconds(10);
constexpr size_t kBodyBytesPerSecond = size_t{1} << 20;
constexpr auto kWriteTimeout = std::chrono::seconds(30);
// How long a closing connection may take to send us its last bytes, so the
// answer already written is not destroyed by a reset.
constexpr auto kLingerTimeout = std::chrono::seconds(2);
constexpr auto kPingInterval = std::chrono::seconds(15);
constexpr size_t kMaxHeaderBytes = 64 * 1024;
// The most one read of a body takes in (and so adds to its memory) at once.
constexpr size_t kBodyChunk = size_t{1} << 20;
// An event stream whose reader stops reading is closed rather than buffered
// without end.
constexpr size_t kMaxStreamBacklog = size_t{16} << 20;
// Descriptors kept free for the rest of the core (database, files, clients).
constexpr rlim_t kReservedDescriptors = 64;

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return status < 400 ? "OK" : "Error";
  }
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 32 || c >= 127 || std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

// Header values we write never carry a line break of their own.
void append_header(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(": ");
  for (char c : value)
    if (c != '\r' && c != '\n') out += c;
  out += "\r\n";
}

// Room for a body of `capacity` bytes. Fresh memory costs a page fault per
// page on first touch, which for a batch of tens of megabytes is a good part
// of reading it; asking for huge pages before the first touch makes that a
// fault per 2 MiB. Only a hint: where the kernel has none to give, nothing
// changes.
void reserve_body(std::string& body, size_t capacity) {
  constexpr size_t kHugePage = size_t{2} << 20;
  body.reserve(capacity);
  if (capacity >= 2 * kHugePage) {
    auto begin = (reinterpret_cast<uintptr_t>(body.data()) + body.size() + kHugePage - 1) & ~(kHugePage - 1);
    auto end = (reinterpret_cast<uintptr_t>(body.data()) + capacity) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
}

rlim_t connection_limit() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return rl.rlim_cur > 2 * kReservedDescriptors ? rl.rlim_cur - kReservedDescriptors : rl.rlim_cur / 2;
}

}  // namespace

const std::string* Request::header(std::string_view lower_name) const {
  const std::string* found = nullptr;
  for (const auto& [k, v] : headers)
    if (k == lower_name) found = &v;
  return found;
}

// ---------------------------------------------------------------------------

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  Impl(Handler h, HeadCheck c, Limits l) : handler(std::move(h)), check(std::move(c)), limits(l) {}

  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_retry{io};
  Handler handler;
  HeadCheck check;
  const Limits limits;
  // Bytes of request bodies held now, against limits.body_budget.
  std::atomic<size_t> bodies{0};
  std::list<std::shared_ptr<Connection>> connections;
  bool stopped = false;
  // A stop for a restart waits for the answers being written; then these
  // learn that it is done.
  size_t draining = 0;
  std::vector<std::shared_ptr<std::promise<void>>> stop_waiters;

  bool charge(size_t n) {
    size_t held = bodies.load();
    do {
      if (n > limits.body_budget - std::min(held, limits.body_budget)) return false;
    } while (!bodies.compare_exchange_weak(held, held + n));
    return true;
  }
  void release(size_t n) { bodies.fetch_sub(n); }
  void drained();
  // The listening socket's descriptor, kept apart from the acceptor so a
  // restart can read it from another thread.
  std::atomic<int> listener{-1};

  void accept();
  void make_room(size_t wanted);
  bool close_oldest_idle();
  void stop_now(bool restarting);
  std::atomic<bool> running{false};
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  enum class State { Reading, Handling, Writing, Streaming, Closing, Closed };

  Connection(std::shared_ptr<Server::Impl> server, tcp::socket socket)
      : server_(std::move(server)), socket_(std::move(socket)), timer_(server_->io), ping_(server_->io) {}

  asio::io_context& io() { return server_->io; }
  bool closed() const { return closed_.load(); }
  bool idle() const { return state_ == State::Reading || state_ == State::Closing; }
  Clock::time_point last_activity() const { return last_activity_; }

  Server::Impl& server() { return *server_; }
  bool writing_answer() const { return state_ == State::Writing; }

  void start(std::list<std::shared_ptr<Connection>>::iterator self) {
    self_ = self;
    asio::error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    read_more();
  }

  void answer(Response r, bool head_only) {
    if (state_ != State::Handling) return;
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
    for (const auto& [k, v] : r.headers) append_header(head, k, v);
    append_header(head, "Content-Length", std::to_string(r.body.size()));
    if (keep_alive_) append_header(head, "Keep-Alive", "timeout=" + std::to_string(kIdleTimeoutSeconds));
    else append_header(head, "Connection", "close");
    head += "\r\n";
    out_head_ = std::move(head);
    out_body_ = head_only ? std::string() : std::move(r.body);
    state_ = State::Writing;
    arm(kWriteTimeout);
    std::array<asio::const_buffer, 2> bufs{asio::buffer(out_head_), asio::buffer(out_body_)};
    asio::async_write(socket_, bufs, [self = shared_from_this()](asio::error_code ec, size_t) {
      if (self->server_->stopped) return self->close();
      if (ec) return self->close();
      self->out_head_.clear();
      self->out_body_.clear();
      self->out_body_.shrink_to_fit();
      if (!self->keep_alive_) return self->finish();
      self->reset_request();
      self->state_ = State::Reading;
      self->touch();
      self->parse();
    });
  }

  void begin_stream(Headers headers, std::function<void()> on_close) {
    if (state_ != State::Handling) {
      if (on_close) on_close();
      return;
    }
    on_close_ = std::move(on_close);
    state_ = State::Streaming;
    timer_.cancel();
    // The body runs until the connection closes.
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (const auto& [k, v] : headers) append_header(head, k, v);
    append_header(head, "Connection", "close");
    head += "\r\n";
    stream_write(std::move(head));
    discard_reads();
    ping();
  }

  void stream_write(std::string bytes) {
    if (state_ != State::Streaming) return;
    backlog_ += bytes.size();
    if (backlog_ > kMaxStreamBacklog) return close();
    queue_.push_back(std::move(bytes));
    if (!writing_) write_next();
  }

  void drop() { close(); }

  // A call still waiting for its answer when the program restarts. Closed
  // without a byte, a browser would send it again, and the program that takes
  // over the socket would run it a second time (a restart, a batch of
  // writes); this answer says it ended with the restart. A few bytes into a
  // socket that has taken none of the answer yet, so the write does not wait.
  void answer_restarting() {
    if (state_ != State::Handling) return;
    static const std::string answer =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nX-Restarting: 1\r\n"
        "X-Content-Type-Options: nosniff\r\nContent-Length: 12\r\nConnection: close\r\n\r\n\"restarting\"";
    asio::error_code ec;
    asio::write(socket_, asio::buffer(answer), ec);
  }

  void close() {
    if (state_ == State::Closed) return;
    auto keep = shared_from_this();  // the server's list may hold the last reference
    state_ = State::Closed;
    closed_ = true;
    asio::error_code ec;
    socket_.close(ec);
    timer_.cancel();
    ping_.cancel();
    queue_.clear();
    give_back_body();
    if (!server_->stopped) server_->connections.erase(self_);
    else if (draining_) {
      draining_ = false;
      if (--server_->draining == 0) server_->drained();
    }
    if (auto cb = std::move(on_close_)) cb();
  }

  // Stopped for a restart while its answer is being written: the answer is
  // written to its end first.
  void drain() {
    draining_ = true;
    ++server_->draining;
  }

 private:
  void touch() { last_activity_ = Clock::now(); }

  void arm(Clock::duration d) {
    timer_.expires_after(d);
    timer_.async_wait([weak = weak_from_this()](asio::error_code ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->close();
    });
  }

  // The next read's time limit: an idle connection waits for its next
  // request; a request being read is held to its stall limit and deadline.
  Clock::duration read_limit() const {
    if (!started_ && in_.empty()) return kIdleTimeout;
    const auto now = Clock::now();
    Clock::time_point deadline;
    if (!have_head_) {
      deadline = started_at_ + kHeadDeadline;
    } else {
      const size_t received = req_.body.size();
      deadline = body_started_at_ + kBodyDeadline +
                 std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                     static_cast<double>(received) / static_cast<double>(kBodyBytesPerSecond)));
    }
    return std::max(Clock::duration::zero(), std::min<Clock::duration>(kStallTimeout, deadline - now));
  }

  void give_back_body() {
    if (charged_) server_->release(charged_);
    charged_ = 0;
  }

  void reset_request() {
    give_back_body();
    started_ = false;
    have_head_ = false;
    chunked_ = false;
    body_needed_ = 0;
    req_ = Request();
  }

  void read_more() {
    arm(read_limit());
    socket_.async_read_some(asio::buffer(buf_), [self = shared_from_this()](asio::error_code ec, size_t n) {
      if (ec) return self->close();
      self->touch();
      self->in_.append(self->buf_.data(), n);
      self->parse();
    });
  }

  // Room in the body for `total` bytes. It grows with what has arrived,
  // never to a size the caller has only declared, and by doubling, so a
  // large body is copied only a few times on its way in.
  void grow_body(size_t total) {
    auto& body = req_.body;
    if (body.capacity() >= total) return;
    const size_t most = chunked_ ? body_limit_ : body_needed_;
    reserve_body(body, std::max(total, std::min(most, 2 * body.capacity())));
  }

  // The next piece of a body of known length, read straight into the body:
  // one copy only, and at most a chunk at a time.
  void read_body() {
    const size_t want = std::min(body_needed_ - req_.body.size(), kBodyChunk);
    const size_t at = req_.body.size();
    arm(read_limit());
    grow_body(at + want);
    req_.body.resize(at + want);
    socket_.async_read_some(asio::buffer(req_.body.data() + at, want),
                            [self = shared_from_this(), at](asio::error_code ec, size_t n) {
                              if (ec) return self->close();
                              self->req_.body.resize(at + n);
                              self->touch();
                              self->parse();
                            });
  }

  // Fails the request with a plain answer and closes the connection.
  void fail(int status, std::string text) {
    keep_alive_ = false;
    state_ = State::Handling;
    Response r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    r.body = std::move(text);
    answer(std::move(r), false);
  }

  void parse() {
    if (state_ != State::Reading) return;
    if (!have_head_) {
      // Empty lines before a request line are allowed.
      size_t lead = 0;
      while (lead + 1 < in_.size() && in_[lead] == '\r' && in_[lead + 1] == '\n') lead += 2;
      if (lead) in_.erase(0, lead);
      if (!in_.empty() && !started_) {
        started_ = true;
        started_at_ = Clock::now();
      }
      auto end = in_.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (in_.size() > kMaxHeaderBytes) return fail(431, "request header too large");
        return read_more();
      }
      if (end > kMaxHeaderBytes) return fail(431, "request header too large");
      std::string head = in_.substr(0, end);
      in_.erase(0, end + 4);
      if (auto err = parse_head(head)) return fail(err->first, err->second);
      if (!admit()) return;
      have_head_ = true;
      body_started_at_ = Clock::now();
      if (expect_continue_ && (chunked_ || body_needed_ > in_.size())) {
        expect_continue_ = false;
        return send_continue();
      }
    }
    if (chunked_) {
      switch (decode_chunks()) {
        case Chunks::More: return read_more();
        case Chunks::Bad: return fail(400, "bad chunked body");
        case Chunks::TooLarge: return fail(413, "request body too large");
        case Chunks::Busy: return fail(503, "too many request bodies at once");
        case Chunks::Done: break;
      }
    } else if (req_.body.size() < body_needed_) {
      const size_t take = std::min(body_needed_ - req_.body.size(), in_.size());
      grow_body(req_.body.size() + take);
      req_.body.append(in_, 0, take);
      in_.erase(0, take);
      if (req_.body.size() < body_needed_) return read_body();
    }
    dispatch();
  }

  // Whether the request's body may be read, and up to what size; false when
  // the request has been answered or dropped instead. Runs before a byte of
  // the body is taken in: the declared size is held against the server's
  // budget here, so nothing is read that could not be kept.
  bool admit() {
    body_limit_ = server_->limits.max_body;
    if (server_->check) {
      HeadVerdict verdict = server_->check(req_);
      if (verdict.kind == HeadVerdict::Kind::Drop) {
        close();
        return false;
      }
      if (verdict.kind == HeadVerdict::Kind::Answer) {
        keep_alive_ = false;
        state_ = State::Handling;
        answer(std::move(verdict.answer), req_.method == "HEAD");
        return false;
      }
      body_limit_ = verdict.max_body;
    }
    if (body_needed_ > body_limit_) {
      fail(413, "request body too large");
      return false;
    }
    if (body_needed_ > 0 && !server_->charge(body_needed_)) {
      fail(503, "too many request bodies at once");
      return false;
    }
    charged_ = body_needed_;
    return true;
  }

  std::optional<std::pair<int, std::string>> parse_head(const std::string& head) {
    size_t line_end = head.find("\r\n");
    std::string_view line = std::string_view(head).substr(0, line_end);
    size_t sp1 = line.find(' ');
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
      return std::pair{400, "bad request line"};
    req_.method = std::string(line.substr(0, sp1));
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = line.substr(sp2 + 1);
    if (!is_token(req_.method) || target.empty() || target.front() != '/')
      return std::pair{400, "bad request line"};
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::pair{400, "unsupported HTTP version"};
    auto q = target.find('?');
    req_.path = std::string(target.substr(0, q));
    req_.query = q == std::string_view::npos ? "" : std::string(target.substr(q + 1));

    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      size_t next = head.find("\r\n", pos);
      if (next == std::string::npos) next = head.size();
      std::string_view h = std::string_view(head).substr(pos, next - pos);
      pos = next + 2;
      auto colon = h.find(':');
      // A header continued on the next line (obsolete folding) is refused.
      if (colon == std::string_view::npos || !is_token(h.substr(0, colon))) return std::pair{400, "bad header"};
      req_.headers.emplace_back(lower(h.substr(0, colon)), std::string(trim(h.substr(colon + 1))));
    }
    if (std::count_if(req_.headers.begin(), req_.headers.end(), [](const auto& h) { return h.first == "host"; }) > 1)
      return std::pair{400, "more than one host header"};

    std::string connection = req_.header("connection") ? lower(*req_.header("connection")) : "";
    keep_alive_ = version == "HTTP/1.1" ? connection.find("close") == std::string::npos
                                        : connection.find("keep-alive") != std::string::npos;
    const std::string* te = req_.header("transfer-encoding");
    std::optional<std::string> length;
    for (const auto& [k, v] : req_.headers) {
      if (k != "content-length") continue;
      if (length && *length != v) return std::pair{400, "conflicting content lengths"};
      length = v;
    }
    if (te) {
      // Both framings at once is how requests get smuggled.
      if (length) return std::pair{400, "both content length and transfer encoding"};
      if (lower(*te) != "chunked") return std::pair{501, "unsupported transfer encoding"};
      chunked_ = true;
    } else if (length) {
      if (length->empty() || length->size() > 12 || length->find_first_not_of("0123456789") != std::string::npos)
        return std::pair{400, "bad content length"};
      body_needed_ = std::stoull(*length);
    }
    const std::string* expect = req_.header("expect");
    expect_continue_ = expect && lower(*expect) == "100-continue";
    return std::nullopt;
  }

  enum class Chunks { More, Done, Bad, TooLarge, Busy };

  Chunks decode_chunks() {
    for (;;) {
      if (chunk_left_ > 0) {
        size_t take = std::min(chunk_left_, in_.size());
        grow_body(req_.body.size() + take);
        req_.body.append(in_, 0, take);
        in_.erase(0, take);
        chunk_left_ -= take;
        if (chunk_left_ > 0) return Chunks::More;
        chunk_crlf_ = true;
      }
      if (chunk_crlf_) {
        if (in_.size() < 2) return Chunks::More;
        if (in_.compare(0, 2, "\r\n") != 0) return Chunks::Bad;
        in_.erase(0, 2);
        chunk_crlf_ = false;
      }
      auto eol = in_.find("\r\n");
      if (eol == std::string::npos) return in_.size() > 1024 ? Chunks::Bad : Chunks::More;
      if (chunk_trailers_) {
        in_.erase(0, eol + 2);
        if (eol == 0) {
          chunk_trailers_ = false;
          return Chunks::Done;
        }
        continue;
      }
      std::string size_text = in_.substr(0, std::min(eol, in_.find(';')));
      in_.erase(0, eol + 2);
      size_text = std::string(trim(size_text));
      if (size_text.empty() || size_text.size() > 15 || size_text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return Chunks::Bad;
      size_t size = std::stoull(size_text, nullptr, 16);
      if (size == 0) {
        chunk_trailers_ = true;
        continue;
      }
      // Each chunk's size is held against the budget as it is declared.
      if (size > body_limit_ - std::min(body_limit_, charged_)) return Chunks::TooLarge;
      if (!server_->charge(size)) return Chunks::Busy;
      charged_ += size;
      chunk_left_ = size;
    }
  }

  void send_continue() {
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    arm(kWriteTimeout);
    asio::async_write(socket_, asio::buffer(kContinue), [self = shared_from_this()](asio::error_code ec, size_t) {
      if (ec) return self->close();
      self->parse();
    });
  }

  void dispatch() {
    state_ = State::Handling;
    timer_.cancel();
    head_only_ = req_.method == "HEAD";
    // The body's share of the budget goes with it, until it is answered.
    auto exchange = std::make_shared<Exchange>(shared_from_this(), std::move(req_), std::exchange(charged_, 0));
    req_ = Request();
    watch_hangup(exchange);
    server_->handler(std::move(exchange));
  }

  // While a call runs nothing is read from its connection; the socket turns
  // readable when the client sends more or hangs up. A look without taking
  // the bytes tells which: the next request stays for the parser, and a
  // hang-up tells the call it is for nobody.
  void watch_hangup(const std::shared_ptr<Exchange>& exchange) {
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this(), weak = std::weak_ptr<Exchange>(exchange)](
                                                   asio::error_code ec) {
      if (ec || self->state_ != State::Handling) return;
      char byte = 0;
      const ssize_t n = ::recv(self->socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))) return;
      if (auto ex = weak.lock()) ex->mark_caller_gone();
    });
  }

 public:
  bool head_only() const { return head_only_; }

 private:
  // Ends a connection whose last answer is written: no more sending, and
  // whatever the client still sends is read and thrown away for a moment so
  // the answer is not lost to a reset.
  void finish() {
    state_ = State::Closing;
    asio::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    arm(kLingerTimeout);
    discard_reads();
  }

  void discard_reads() {
    socket_.async_read_some(asio::buffer(buf_), [self = shared_from_this()](asio::error_code ec, size_t) {
      if (ec || self->state_ == State::Closed) return self->close();
      self->discard_reads();
    });
  }

  void write_next() {
    if (queue_.empty() || state_ != State::Streaming) {
      writing_ = false;
      return;
    }
    writing_ = true;
    arm(kWriteTimeout);
    asio::async_write(socket_, asio::buffer(queue_.front()), [self = shared_from_this()](asio::error_code ec, size_t n) {
      if (ec) return self->close();
      self->timer_.cancel();
      self->backlog_ -= n;
      self->queue_.pop_front();
      self->write_next();
    });
  }

  // A comment line now and then keeps proxies and idle checks away.
  void ping() {
    ping_.expires_after(kPingInterval);
    ping_.async_wait([weak = weak_from_this()](asio::error_code ec) {
      if (ec) return;
      auto self = weak.lock();
      if (!self || self->state_ != State::Streaming) return;
      if (!self->writing_) self->stream_write(": ping\n\n");
      self->ping();
    });
  }

  std::shared_ptr<Server::Impl> server_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  asio::steady_timer ping_;
  std::list<std::shared_ptr<Connection>>::iterator self_;
  std::array<char, 65536> buf_{};
  std::string in_;
  State state_ = State::Reading;
  std::atomic<bool> closed_{false};
  Clock::time_point last_activity_ = Clock::now();

  // The request being read.
  Request req_;
  Clock::time_point started_at_, body_started_at_;
  bool started_ = false, have_head_ = false, keep_alive_ = true, expect_continue_ = false, head_only_ = false;
  bool chunked_ = false, chunk_crlf_ = false, chunk_trailers_ = false, draining_ = false;
  size_t body_needed_ = 0, chunk_left_ = 0;
  // What this request's body may hold, and what it holds of the budget.
  size_t body_limit_ = 0, charged_ = 0;

  // The answer being written.
  std::string out_head_, out_body_;

  // Event stream.
  std::deque<std::string> queue_;
  size_t backlog_ = 0;
  bool writing_ = false;
  std::function<void()> on_close_;
};

// ---------------------------------------------------------------------------

Exchange::Exchange(std::shared_ptr<Connection> conn, Request req, size_t body_charge)
    : conn_(std::move(conn)), req_(std::move(req)), body_charge_(body_charge) {}

Exchange::~Exchange() {
  release_body();
  // An exchange let go without an answer would leave its connection waiting.
  if (!answered_.test_and_set()) asio::post(conn_->io(), [conn = conn_] { conn->drop(); });
}

void Exchange::release_body() {
  if (size_t n = body_charge_.exchange(0)) conn_->server().release(n);
}

void Exchange::respond(Response response) {
  release_body();
  if (answered_.test_and_set()) return;
  asio::post(conn_->io(), [conn = conn_, r = std::move(response)]() mutable { conn->answer(std::move(r), conn->head_only()); });
}

void Exchange::drop() {
  release_body();
  if (answered_.test_and_set()) return;
  asio::post(conn_->io(), [conn = conn_] { conn->drop(); });
}

void Exchange::open_stream(Headers headers, std::function<void()> on_close) {
  release_body();
  if (answered_.test_and_set()) return;
  asio::post(conn_->io(), [conn = conn_, h = std::move(headers), cb = std::move(on_close)]() mutable {
    conn->begin_stream(std::move(h), std::move(cb));
  });
}

bool Exchange::push(std::string bytes) {
  if (conn_->closed()) return false;
  asio::post(conn_->io(), [conn = conn_, b = std::move(bytes)]() mutable { conn->stream_write(std::move(b)); });
  return true;
}

// ---------------------------------------------------------------------------

bool Server::Impl::close_oldest_idle() {
  // The connection idle longest goes; one busy with a call or a stream stays.
  std::shared_ptr<Connection> oldest;
  for (auto& c : connections)
    if (c->idle() && (!oldest || c->last_activity() < oldest->last_activity())) oldest = c;
  if (!oldest) return false;
  oldest->close();
  return true;
}

void Server::Impl::make_room(size_t wanted) {
  const size_t limit = connection_limit();
  while (connections.size() + wanted > limit && close_oldest_idle()) {
  }
}

void Server::Impl::accept() {
  if (connections.size() + 1 > 64) make_room(1);
  acceptor.async_accept([self = shared_from_this()](asio::error_code ec, tcp::socket socket) {
    if (self->stopped) return;
    if (ec) {
      if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
      // Out of descriptors: let the longest-idle connection go and try again
      // at once; with none to let go, wait for one to finish.
      if ((ec == asio::error::no_descriptors || ec.value() == ENFILE) && self->close_oldest_idle())
        return self->accept();
      self->accept_retry.expires_after(std::chrono::milliseconds(20));
      self->accept_retry.async_wait([self](asio::error_code e) {
        if (!e && !self->stopped) self->accept();
      });
      return;
    }
    auto conn = std::make_shared<Connection>(self, std::move(socket));
    self->connections.push_front(conn);
    conn->start(self->connections.begin());
    self->accept();
  });
}

void Server::Impl::stop_now(bool restarting) {
  if (stopped) {
    if (draining == 0) drained();
    return;
  }
  asio::error_code ec;
  acceptor.close(ec);
  accept_retry.cancel();
  auto all = std::move(connections);
  connections.clear();
  stopped = true;
  for (auto& c : all) {
    // An answer being written carries a call's real result: it goes out
    // whole (its write has its own time limit), then the connection closes.
    if (restarting && c->writing_answer()) {
      c->drain();
      continue;
    }
    if (restarting) c->answer_restarting();
    c->close();
  }
  if (draining == 0) drained();
}

void Server::Impl::drained() {
  io.stop();
  for (auto& w : std::exchange(stop_waiters, {})) w->set_value();
}

Server::Server(Handler handler, HeadCheck check, Limits limits)
    : impl_(std::make_shared<Impl>(std::move(handler), std::move(check), limits)) {}

Server::~Server() { stop(); }

int Server::bind(int port) {
  asio::error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  impl_->acceptor.open(ep.protocol(), ec);
  if (!ec) impl_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(ep, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    // Closed again, so the caller can try another port.
    impl_->acceptor.close(ec);
    return -1;
  }
  impl_->listener = impl_->acceptor.native_handle();
  return impl_->acceptor.local_endpoint().port();
}

int Server::adopt(int fd) {
  int listening = 0;
  socklen_t len = sizeof listening;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) return -1;
  asio::error_code ec;
  impl_->acceptor.assign(tcp::v4(), fd, ec);
  if (ec) return -1;
  auto ep = impl_->acceptor.local_endpoint(ec);
  if (ec || ep.address() != asio::ip::make_address_v4("127.0.0.1")) {
    impl_->acceptor.close(ec);
    return -1;
  }
  impl_->listener = fd;
  return ep.port();
}

int Server::listener() const { return impl_->listener; }

void Server::stop_accepting() {
  asio::post(impl_->io, [impl = impl_] {
    asio::error_code ec;
    impl->acceptor.close(ec);
    impl->accept_retry.cancel();
  });
}

void Server::run() {
  // Serving goes on until stop(), also while no connection is open and no
  // new one is taken (a restart under way).
  auto serving = asio::make_work_guard(impl_->io);
  impl_->accept();
  impl_->running = true;
  impl_->io.run();
  impl_->running = false;
}

void Server::stop(bool restarting) {
  auto impl = impl_;
  if (impl->io.stopped()) return;
  if (!impl->running || impl->io.get_executor().running_in_this_thread()) {
    impl->stop_now(restarting);
    return;
  }
  // The caller (a restart) needs the port released, and the answers under
  // way written, before it goes on. Each write ends by its own time limit;
  // the wait's bound only keeps a wedged I/O thread from holding the caller.
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  asio::post(impl->io, [impl, done, restarting] {
    impl->stop_waiters.push_back(done);
    impl->stop_now(restarting);
  });
  fut.wait_for(kWriteTimeout + std::chrono::seconds(2));
}

}  // namespace vantorell::shell::http
