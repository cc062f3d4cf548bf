#pragma once
// The program's one HTTP client: every request to another computer (the AI
// providers, the sign-in service, the release site) goes through `send`, so
// they all keep the same rules:
// - The address is parsed once, and that parse is what is sent: a check a
//   caller makes on it (`check_address`) sees the very host the request goes
//   to. An address must name its scheme; nothing is guessed.
// - Only http and https, and only the scheme the address names. Redirects are
//   not followed unless the request asks for it, and then only to https (at
//   most 10 hops), so no one on the path can step a request down to plain
//   http.
// - Every request has a limit on the whole transfer; one may add a shorter
//   limit on connecting. Loopback addresses never go through a proxy.
// - Every reply has a limit on its body in bytes, set by the caller for the
//   kind of reply it awaits: a server that sends without end costs no more
//   than that, and the transfer ends with Kind::TooLarge. A reply that
//   declares a longer body is refused before its body is read.
// - Failures are values (`Reply::error`), never exceptions.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell::platform::http {

// A parsed absolute address. Test it before use: a text that is no address
// leaves it empty, with the parser's reason in error().
class Url {
 public:
  enum class Schemes {
    Known,  // only schemes the client knows of
    Any,    // any scheme, for judging an address rather than sending to it
  };
  explicit Url(std::string_view text, Schemes schemes = Schemes::Known);
  Url(Url&&) noexcept;
  Url& operator=(Url&&) noexcept;
  ~Url();

  explicit operator bool() const { return parsed_ != nullptr; }
  const std::string& error() const { return error_; }
  // Scheme and host in lower case (neither depends on case); empty when the
  // address has none.
  std::string scheme() const;
  std::string host() const;
  // The query as written, without its "?"; empty when there is none.
  std::string query() const;

 private:
  friend struct Transfer;
  struct Parsed;
  std::unique_ptr<Parsed> parsed_;
  std::string error_;
};

// Connections and name lookups kept between requests that share it, so a
// series of requests to one service pays for one handshake. Safe to use from
// several threads at once.
class ConnectionCache {
 public:
  // Throws std::runtime_error when the client's library cannot provide one.
  ConnectionCache();
  ~ConnectionCache();
  ConnectionCache(const ConnectionCache&) = delete;
  ConnectionCache& operator=(const ConnectionCache&) = delete;

 private:
  friend struct Transfer;
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

enum class Method { Get, Head, Post, Put };

enum class Redirects {
  Never,        // a redirect is the reply
  ToHttpsOnly,  // followed, but only to https
};

struct Error {
  enum class Kind {
    Timeout,    // a time limit ran out
    Connect,    // no connection (refused, unknown host, failed handshake)
    Cancelled,  // the caller stopped it (on_chunk or cancelled)
    Other,      // anything else, including a cut-off reply
    BadUrl,     // the address does not parse; nothing was sent
    Refused,    // check_address said no; nothing was sent
    TooLarge,   // the reply's body is, or declares to be, past max_body
  };
  Kind kind = Kind::Other;
  std::string text;  // the client's own description, or the refusal
};

// One piece of a reply's body as it arrives.
struct Chunk {
  long status = 0;                         // the reply's status
  std::string_view data;
  std::optional<uint64_t> declared_length;  // the whole body's length, when the reply states one
};

struct Request {
  Method method = Method::Get;
  std::string url;
  std::vector<std::string> headers;  // "Name: value", sent in this order
  std::string body;                  // sent with Post and Put
  std::chrono::milliseconds timeout{30000};                   // the whole transfer
  std::optional<std::chrono::milliseconds> connect_timeout;  // connecting alone
  // The most bytes of body taken in, whether collected or handed to
  // on_chunk (error bodies too). Set it for the kind of reply awaited.
  uint64_t max_body = uint64_t{1} << 20;
  Redirects redirects = Redirects::Never;
  // Asked with the parsed address before anything is sent; an error text
  // refuses the request (Kind::Refused, with that text).
  std::function<std::optional<std::string>(const Url&)> check_address;
  // When set, the body is handed over piece by piece instead of being
  // collected; returning false stops the transfer (Kind::Cancelled).
  std::function<bool(const Chunk&)> on_chunk;
  // Polled while the transfer runs, about once a second even when nothing
  // arrives; true stops it (Kind::Cancelled).
  std::function<bool()> cancelled;
  ConnectionCache* cache = nullptr;
};

struct Reply {
  long status = 0;    // 0: no HTTP reply arrived
  std::string body;   // collected only without on_chunk
  std::optional<Error> error;  // the transfer failed, before or after the status
  bool responded() const { return status != 0; }
};

Reply send(const Request& request);

// "the reply from <host> is larger than <limit>", in KiB or MiB as the limit
// is whole in one of them; the text of Kind::TooLarge.
std::string too_large_text(std::string_view host, uint64_t limit);

}  // namespace vantorell::platform::http
