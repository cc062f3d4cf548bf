// The one HTTP client against a real loopback server: its redirect rule, the
// address check before sending, streaming with its stop and cancel, time
// limits, request forms and the shared connection cache.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/http_client.h"
#include "platform/percent.h"
#include "support/test_env.h"

namespace {

namespace http = vantorell::platform::http;
using Kind = http::Error::Kind;

// One request as the server received it, copied out of httplib's own object so a test can inspect
// it after the handler has returned. The expect field is the Expect header, empty when the client
// sent none, and remote_port is the client's end of the connection, which tells two connections
// apart.
struct Seen {
  std::string method, path, body, expect;
  int remote_port = 0;
};

// A loopback server with a few fixed routes. /hold answers only once
// release() is called, so a test can keep a transfer silent.
class Server {
 public:
  Server() {
    server_.Get("/moved", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.set_redirect(req.get_param_value("to"), 302);
    });
    server_.Get("/target", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.set_content("arrived", "text/plain");
    });
    server_.Get("/pieces", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      // httplib calls this provider repeatedly with the number of bytes written so far. Offsets 0,
      // 4096 and 8192 each write a piece, and offset 12288 ends the body. Chunked encoding carries
      // no Content-Length, so the client learns the size only by reading to the end.
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 3 * kPiece.size()) sink.done();
        else sink.write(kPiece.data(), kPiece.size());
        return true;
      });
    });
    server_.Get("/sized", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.set_content(std::string(100000, 's'), "text/plain");
    });
    server_.Get("/missing", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.status = 404;
      res.set_content("gone", "text/plain");
    });
    server_.Get("/hold", [this](const httplib::Request& req, httplib::Response& res) {
      // Noted before the wait, since the cancel test watches seen_count("/hold") to learn that the
      // request has arrived. The call has to stay ahead of the lock below: note() takes the same
      // mutex, which is not recursive.
      note(req);
      std::unique_lock lock(mu_);
      // The wait gives up mu_ while it sleeps, so other handlers can still note requests and the
      // test thread can still call seen().
      cv_.wait(lock, [&] { return released_; });
      res.set_content("late", "text/plain");
    });
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.set_content(req.method + " " + std::to_string(req.body.size()), "text/plain");
    };
    // httplib also sends HEAD requests to the Get handlers, so this route serves the HEAD case;
    // the text set for it is not sent as a body.
    server_.Get("/echo", echo);
    server_.Post("/echo", echo);
    server_.Put("/echo", echo);
    // The port is bound before the thread starts, so origin() is valid as soon as the constructor
    // returns. The wait for is_running() then keeps a very short test from calling stop() on a
    // server that is not yet listening.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Server() {
    // Must come before stop() and join(): a handler still waiting in /hold would keep the
    // listening thread from finishing, and join() would hang.
    release();
    server_.stop();
    thread_.join();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  // Returns a copy made under the lock, so a caller can walk through it while handlers on other
  // threads keep appending.
  std::vector<Seen> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }
  size_t seen_count(const std::string& path) const {
    size_t n = 0;
    for (const auto& s : seen()) n += s.path == path;
    return n;
  }
  void release() {
    std::lock_guard lock(mu_);
    // Stays true once set, so a /hold request that comes after release() is answered at once.
    released_ = true;
    cv_.notify_all();
  }

  static inline const std::string kPiece = std::string(4096, 'p');

 private:
  // Runs on httplib's handler threads, hence the lock. Records are kept in the order the handlers
  // reach this call, which is why tests with one request at a time can use back() or an index.
  void note(const httplib::Request& req) {
    std::lock_guard lock(mu_);
    seen_.push_back({req.method, req.path, req.body, req.get_header_value("Expect"), req.remote_port});
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  std::vector<Seen> seen_;
};

http::Request get(const std::string& url) {
  http::Request r;
  r.url = url;
  return r;
}

TEST(HttpClient, ARedirectIsTheReplyUnlessFollowedAndIsFollowedOnlyToHttpsFromHttps) {
  struct Case {
    const char* what;
    http::Redirects redirects;
    std::string to_scheme;
    bool failed;  // a redirect that may not be followed ends the transfer with an error
  } cases[] = {
      {"never followed", http::Redirects::Never, "http", false},
      {"followed to https only: this one leads to http", http::Redirects::ToHttpsOnly, "http", true},
      // An http address speaks http alone: were this followed, a handshake
      // with the plain server would fail as a connection error instead.
      {"not even to https from an http address", http::Redirects::ToHttpsOnly, "https", true},
  };
  for (const auto& c : cases) {
    // A new server for each case, so the /target count starts at zero and cannot include an
    // earlier case's request.
    Server server;
    const std::string target = c.to_scheme + "://127.0.0.1:" + std::to_string(server.port()) + "/target";
    // Percent-encoded because the target is itself an address inside a query value; the server
    // decodes it and puts it in the Location header.
    http::Request r = get(server.origin() + "/moved?to=" + vantorell::platform::percent::encode(target));
    r.redirects = c.redirects;
    const http::Reply reply = http::send(r);
    // The status is kept beside the error: a redirect that was refused still reports the 302 that
    // asked for it.
    EXPECT_EQ(reply.status, 302) << c.what;
    // An ASSERT, because the check below reads through reply.error and must not run when it is
    // empty.
    ASSERT_EQ(reply.error.has_value(), c.failed) << c.what;
    if (c.failed) {
      EXPECT_EQ(reply.error->kind, Kind::Other) << c.what << ": " << reply.error->text;
    }
    EXPECT_EQ(server.seen_count("/target"), 0u) << c.what;
  }
}

TEST(HttpClient, AddressesAreCheckedAsParsedAndWhatFailsSendsNothing) {
  Server server;
  const std::string port = std::to_string(server.port());
  std::string checked;
  struct Case {
    std::string url;
    bool refuse;
    Kind kind;
  } cases[] = {
      {server.origin() + "/target", true, Kind::Refused},
      {"127.0.0.1:" + port + "/target", false, Kind::BadUrl},  // no scheme is guessed
  };
  for (const auto& c : cases) {
    http::Request r = get(c.url);
    // Returning a text refuses the address, and that text becomes the error's text unchanged;
    // nullopt lets it through. What is recorded comes from the parsed address, so the port is not
    // part of the host.
    r.check_address = [&](const http::Url& u) -> std::optional<std::string> {
      checked = u.scheme() + " " + u.host();
      if (c.refuse) return "not to " + u.host();
      return std::nullopt;
    };
    const http::Reply reply = http::send(r);
    ASSERT_TRUE(reply.error) << c.url;
    EXPECT_EQ(reply.error->kind, c.kind) << c.url;
    EXPECT_FALSE(reply.responded()) << c.url;
    // The recorded address is checked just for the refused case. The one without a scheme fails as
    // BadUrl, and the test does not require the check to have been called for it.
    if (c.refuse) {
      EXPECT_EQ(checked, "http 127.0.0.1");
      EXPECT_EQ(reply.error->text, "not to 127.0.0.1");
    }
  }
  EXPECT_TRUE(server.seen().empty());
}

TEST(HttpClient, StreamedPiecesCarryTheirStatusAndLengthAndTheReaderMayStop) {
  Server server;
  struct Case {
    std::string path;
    long status;
    std::string body;
    std::optional<uint64_t> declared;
  } cases[] = {
      {"/pieces", 200, Server::kPiece + Server::kPiece + Server::kPiece, std::nullopt},
      {"/sized", 200, std::string(100000, 's'), 100000},
      {"/missing", 404, "gone", 4},
  };
  for (const auto& c : cases) {
    std::string streamed;
    bool every_piece_matches = true;
    http::Request r = get(server.origin() + c.path);
    // The 404 row shows that an error reply is streamed like any other, so a reader has to look at
    // the status on the piece before trusting the data.
    r.on_chunk = [&](const http::Chunk& piece) {
      streamed.append(piece.data);
      // Keeps a mismatch once it is found, so a wrong first piece is not hidden by correct later
      // ones.
      every_piece_matches = every_piece_matches && piece.status == c.status && piece.declared_length == c.declared;
      return true;
    };
    const http::Reply reply = http::send(r);
    // gtest evaluates the message just when the check fails, so error->text is not read through an
    // empty optional on success.
    EXPECT_FALSE(reply.error) << c.path << ": " << reply.error->text;
    EXPECT_EQ(reply.status, c.status) << c.path;
    EXPECT_EQ(streamed, c.body) << c.path;
    EXPECT_TRUE(reply.body.empty()) << c.path;
    EXPECT_TRUE(every_piece_matches) << c.path;
  }

  // Stopping at the first piece ends the transfer there.
  size_t pieces = 0;
  http::Request r = get(server.origin() + "/pieces");
  // The first call raises pieces to 1, and 1 < 1 is false, so the reader stops right there. A
  // count still at 1 afterwards shows it was not called again.
  r.on_chunk = [&](const http::Chunk&) { return ++pieces < 1; };
  const http::Reply stopped = http::send(r);
  ASSERT_TRUE(stopped.error);
  EXPECT_EQ(stopped.error->kind, Kind::Cancelled);
  EXPECT_EQ(stopped.status, 200);
  EXPECT_EQ(pieces, 1u);
}

TEST(HttpClient, ASilentTransferEndsOnCancelOrItsTimeLimit) {
  Server server;
  // Cancelled as soon as the server holds the request: only the poll while
  // nothing arrives can end it before its long time limit.
  http::Request cancelled = get(server.origin() + "/hold");
  cancelled.timeout = std::chrono::seconds(60);
  // Turns true once the handler has noted the request, so the cancel lands while the server is
  // silent and not while the client is still connecting.
  cancelled.cancelled = [&] { return server.seen_count("/hold") > 0; };
  const http::Reply a = http::send(cancelled);
  ASSERT_TRUE(a.error);
  EXPECT_EQ(a.error->kind, Kind::Cancelled);
  // httplib sends the status line after the handler returns, and this handler is still waiting, so
  // no response can have begun.
  EXPECT_FALSE(a.responded());

  // The server is still holding the first request here; both handlers are let go by the server's
  // destructor.
  http::Request limited = get(server.origin() + "/hold");
  limited.timeout = std::chrono::milliseconds(200);
  const http::Reply b = http::send(limited);
  ASSERT_TRUE(b.error);
  EXPECT_EQ(b.error->kind, Kind::Timeout);
}

TEST(HttpClient, MethodsAndBodiesGoAsGivenAndLargeBodiesWithoutWaitingToContinue) {
  Server server;
  // 2 MiB, so the server should answer "POST 2097152". A client that sends Expect: 100-continue
  // with a body this large would pause for the server's go-ahead, which the header check below
  // rules out.
  const std::string big(2 * 1024 * 1024, 'b');
  struct Case {
    http::Method method;
    std::string body;
    std::string reply;  // "<method> <body bytes>" from the server; HEAD gets none
  } cases[] = {
      {http::Method::Get, "", "GET 0"},
      {http::Method::Head, "", ""},
      {http::Method::Post, big, "POST " + std::to_string(big.size())},
      {http::Method::Put, "{}", "PUT 2"},
  };
  for (const auto& c : cases) {
    http::Request r = get(server.origin() + "/echo");
    r.method = c.method;
    r.body = c.body;
    r.headers = {"Content-Type: application/octet-stream"};
    const http::Reply reply = http::send(r);
    EXPECT_FALSE(reply.error) << c.reply << ": " << reply.error->text;
    EXPECT_EQ(reply.status, 200) << c.reply;
    EXPECT_EQ(reply.body, c.reply);
    ASSERT_FALSE(server.seen().empty());
    // Requests run one after another, so the last record belongs to this case.
    EXPECT_EQ(server.seen().back().expect, "") << c.reply;
  }
}

TEST(HttpClient, RequestsSharingACacheShareOneConnection) {
  Server server;
  http::ConnectionCache cache;
  // The same two requests with a cache and then without one. The second round shows that the equal
  // ports come from the cache and not from the server or the system.
  for (http::ConnectionCache* shared : {&cache, static_cast<http::ConnectionCache*>(nullptr)}) {
    // The server's record covers both rounds, so this round's pair is at before and before + 1.
    const size_t before = server.seen().size();
    for (int i = 0; i < 2; ++i) {
      http::Request r = get(server.origin() + "/target");
      r.cache = shared;
      ASSERT_EQ(http::send(r).status, 200);
    }
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), before + 2);
    // The client's port is the same just when the second request went over the first one's
    // connection.
    EXPECT_EQ(seen[before].remote_port == seen[before + 1].remote_port, shared != nullptr);
  }
}

}  // namespace

namespace {

// A body of exactly the limit is read whole, collected or streamed; one byte
// more ends the transfer as too large, with nothing of it kept, whether the
// length was declared (refused before the body) or the body came in pieces.
TEST(HttpClient, ABodyPastItsLimitIsRefusedAndNothingOfItKept) {
  Server server;
  const struct {
    std::string path;
    uint64_t size;
  } bodies[] = {{"/sized", 100000}, {"/pieces", 3 * Server::kPiece.size()}};
  for (const auto& b : bodies) {
    for (bool streamed : {false, true}) {
      // For /pieces these limits are 12288, which the body exactly fills, and 12287, which the
      // third piece oversteps.
      for (uint64_t limit : {b.size, b.size - 1}) {
        SCOPED_TRACE(b.path + (streamed ? " streamed" : " collected") + " limit " + std::to_string(limit));
        uint64_t handed = 0;
        http::Request r = get(server.origin() + b.path);
        r.max_body = limit;
        if (streamed)
          r.on_chunk = [&](const http::Chunk& piece) {
            handed += piece.data.size();
            return true;
          };
        const http::Reply reply = http::send(r);
        // The status arrives ahead of the body, so it is reported even when the body is refused.
        EXPECT_EQ(reply.status, 200);
        if (limit == b.size) {
          EXPECT_FALSE(reply.error) << reply.error->text;
          EXPECT_EQ(streamed ? handed : reply.body.size(), b.size);
        } else {
          ASSERT_TRUE(reply.error);
          EXPECT_EQ(reply.error->kind, Kind::TooLarge);
          EXPECT_EQ(reply.error->text, "The reply from 127.0.0.1 is larger than " + std::to_string(limit) +
                                           " bytes, so it was not read.");
          EXPECT_TRUE(reply.body.empty());
          // A streaming reader may already have been given pieces that fit: with limit 12287 the
          // first two make 8192 bytes. What it must not get is data past the limit.
          EXPECT_LE(handed, limit);
        }
      }
    }
  }
  // 256 << 10 is 262144 bytes and is written as 256 KiB, while a limit such as 99999 above is
  // written in plain bytes.
  EXPECT_EQ(http::too_large_text("example.com", uint64_t{256} << 10),
            "The reply from example.com is larger than 256 KiB, so it was not read.");
  EXPECT_EQ(http::too_large_text("example.com", uint64_t{16} << 20),
            "The reply from example.com is larger than 16 MiB, so it was not read.");
}

}  // namespace
