/*
 * Signs a user in through the system browser and waits for its answer on a loopback socket.
 * browser_sign_in registers a CancelHandle in the shared OAuthWait; run_flow then checks the
 * provider, starts the listener, opens the authorize URL and trades the returned code plus the
 * PKCE verifier for a session. The listener is bound before the URL is built, since its port is
 * part of the redirect. A cancel command or a newer sign-in signals an eventfd that
 * wait_for_callback polls next to the listener.
 */
#include "account/browser_sign_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

#include "account/auth_client.h"
#include "account/form_url.h"
#include "account/pkce.h"
#include "account/session.h"
#include "platform/http_client.h"
#include "platform/opener.h"

namespace vantorell::account {


// The eventfd counter starts at 0 and nothing here reads it back, so one notify() leaves the
// handle signalled for good. A cancel that arrives before the wait begins is therefore still seen.
CancelHandle::CancelHandle() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
CancelHandle::~CancelHandle() {
  if (fd_ >= 0) ::close(fd_);
}
void CancelHandle::notify() {
  uint64_t one = 1;
  (void)!::write(fd_, &one, sizeof one);
}
bool CancelHandle::notified() const {
  pollfd p{fd_, POLLIN, 0};
  // A zero time-out makes this a plain check that does not block and leaves the counter untouched.
  return ::poll(&p, 1, 0) == 1;
}

const std::string kCallbackPage =
    "<!doctype html><meta charset=utf-8><title>Vantorell</title>"
    "<body style=\"font:15px -apple-system,sans-serif;display:grid;place-items:center;height:90vh;color:#37352f\">"
    "<p>You can close this tab and go back to Vantorell.<br>"
    "<span style=\"color:#787774\">Anda bisa menutup tab ini dan kembali ke Vantorell.</span></p>";

namespace {

// Owns one descriptor and closes it on every way out of a scope, which the many early returns
// below rely on. Copying is deleted because two owners would close the same number twice; -1 means
// nothing to close.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads errno, so it has to be called straight after the failing call.
std::string sys_error() { return std::strerror(errno) + std::string(" (os error ") + std::to_string(errno) + ")"; }

void send_all(int fd, const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the process. A short send just moves off forward and loops.
    ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;  // the browser's problem; the flow goes on
    off += static_cast<size_t>(n);
  }
}

// The request line of one connection, read within 8192 bytes and 5 seconds.
// A read that fails or times out is an empty request.
std::string read_request_line(int fd) {
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  char buf[8192];
  while (got.size() < sizeof buf && got.find('\n') == std::string::npos) {
    // Recomputed on each pass, so the 5 seconds cover the whole line and a sender that trickles
    // bytes cannot stretch them.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    // Asks only for the room left: after 8000 bytes at most 192 more are read. The loop condition
    // keeps this above zero.
    ssize_t n = ::recv(fd, buf, sizeof buf - got.size(), 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got.substr(0, got.find('\n'));
}

// Takes the second word of the request line. In "GET /auth/callback?code=x HTTP/1.1" a is 0, b 3,
// c 4 and d 25, so the 21 characters from 4 are returned. A line with fewer than two words gives
// an empty target, which the caller answers with 404.
std::string request_target(const std::string& line) {
  size_t a = line.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = line.find_first_of(" \t\r", a);
  if (b == std::string::npos) return "";
  size_t c = line.find_first_not_of(" \t\r", b);
  if (c == std::string::npos) return "";
  size_t d = line.find_first_of(" \t\r", c);
  return line.substr(c, d == std::string::npos ? std::string::npos : d - c);
}

// The query of http://127.0.0.1<target>, or the parser's error.
std::variant<std::string, std::string> callback_query(const std::string& target) {
  const platform::http::Url u("http://127.0.0.1" + target);
  // Both alternatives are strings, so only the index tells them apart: 0 is the query, 1 the
  // parser's error.
  if (!u) return std::variant<std::string, std::string>(std::in_place_index<1>, u.error());
  return std::variant<std::string, std::string>(std::in_place_index<0>, u.query());
}

// The returned code, or how the browser said no.
AuthResult<std::string> outcome_of_callback(const std::string& query) {
  // A non-empty code wins even if an error is present too. "error=access_denied" alone becomes
  // "cancelled" with that word as its message; "code=" with no error ends in the missing-code
  // reply.
  auto code = parse_callback_query(query, "code");
  if (code && !code->empty()) return *code;
  auto error = parse_callback_query(query, "error");
  if (!error) return account_error("server", "The browser came back without a code.");
  auto description = parse_callback_query(query, "error_description");
  if (*error == "access_denied") return account_error("cancelled", description.value_or("access_denied"));
  return account_error("server", description.value_or(*error));
}

// Serves connections one at a time until one asks for the callback path, the handle is notified or
// the deadline passes. Other paths, such as a browser's own icon request, get a 404 and do not end
// the wait.
AuthResult<std::string> wait_for_callback(int listener, const CancelHandle& cancel, std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (cancel.notified()) return account_error("cancelled", "Cancelled.");
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) return account_error("timedOut", "No answer from the browser.");
    pollfd fds[2] = {{cancel.fd(), POLLIN, 0}, {listener, POLLIN, 0}};
    int n = ::poll(fds, 2, static_cast<int>(left));
    // A cancel, a poll time-out or an interrupted poll all return to the top, where the cancel and
    // deadline checks decide.
    if (n <= 0 || (fds[1].revents & POLLIN) == 0) continue;
    Fd conn(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (conn.get() < 0) continue;
    std::string target = request_target(read_request_line(conn.get()));
    if (!target.starts_with("/auth/callback")) {
      send_all(conn.get(), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      continue;
    }
    auto query = callback_query(target);
    if (query.index() == 1) return account_error("server", std::get<1>(query));
    // The browser gets its page whatever the outcome.
    send_all(conn.get(), "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                             std::to_string(kCallbackPage.size()) + "\r\nConnection: close\r\n\r\n" + kCallbackPage);
    return outcome_of_callback(std::get<0>(query));
  }
}

AuthResult<Account> run_flow(Auth& auth, const CancelHandle& cancel, const Opener& open,
                             std::chrono::milliseconds deadline) {
  if (auth.base_url.empty())
    return account_error("notConfigured", "This build has no Supabase project (SUPABASE_URL).");
  const std::string provider = "google";
  auto settings = auth_request(auth, Json::object(), "auth/v1/settings", Method::Get);
  if (!settings.ok()) return settings.error();
  const Json& s = settings.value().body;
  // Each level is tested before it is read, so a settings reply of another shape counts as
  // disabled.
  bool enabled = s.is_object() && s.contains("external") && s["external"].is_object() &&
                 s["external"].contains("google") && s["external"]["google"].is_boolean() &&
                 s["external"]["google"].get<bool>();
  if (!enabled) return account_error("providerDisabled", provider + " sign-in is not enabled on the server.");

  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) return account_error("server", sys_error());
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below writes the chosen one back into
  // addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener.get(), 16) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return account_error("server", sys_error());

  const std::string verifier = pkce_verifier();
  const std::string redirect = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/auth/callback";
  auto url = authorize_url(auth, provider, redirect, pkce_challenge(verifier));
  if (!url.ok()) return url.error();
  // The socket already listens here, so a browser that answers at once finds it open.
  if (auto err = open(url.value())) return account_error("server", *err);

  auto back = wait_for_callback(listener.get(), cancel, deadline);
  if (!back.ok()) return back.error();
  Json exchange = {{"auth_code", back.value()}, {"code_verifier", verifier}};
  auto account = complete_sign_in(auth, "token?grant_type=pkce", exchange, true);
  if (!account.ok()) return account;

  // The service records which terms this account accepted; a failure there
  // never undoes the sign-in.
  auto terms = call_edge_function(auth, "accept-terms", {{"version", kTermsVersion}});
  if (!terms.ok())
    std::cerr << "accept-terms: AccountError { code: \"" << terms.error().code << "\", message: \""
              << terms.error().message << "\" }" << std::endl;
  else if (terms.value().status != 200)
    std::cerr << "accept-terms: HTTP " << terms.value().status << " " << terms.value().body.dump() << std::endl;
  return account;
}

}  // namespace

AuthResult<std::string> authorize_url(const Auth& auth, const std::string& provider,
                                      const std::string& redirect, const std::string& challenge) {
  if (auth.base_url.empty())
    return account_error("notConfigured", "This build has no Supabase project (SUPABASE_URL).");
  // Each value is form-encoded because the redirect is itself a URL: its ":" becomes %3A and each
  // "/" %2F, so it stays one parameter.
  std::string url = auth.base_url + "/auth/v1/authorize?provider=" + form_encode(provider) +
                    "&redirect_to=" + form_encode(redirect) + "&code_challenge=" + form_encode(challenge) +
                    "&code_challenge_method=s256";
  if (const platform::http::Url u(url); !u) return account_error("server", u.error());
  return url;
}

AuthResult<Account> browser_sign_in(Auth& auth, OAuthWait& wait, const Opener& open,
                                    std::chrono::milliseconds deadline) {
  auto mine = std::make_shared<CancelHandle>();
  {
    std::lock_guard lock(wait.mu);
    if (wait.cancel) wait.cancel->notify();  // a newer sign-in ends the older one
    wait.cancel = mine;
  }
  auto result = run_flow(auth, *mine, open, deadline);
  {
    // Only this flow's own handle: a newer flow's must stay cancellable.
    std::lock_guard lock(wait.mu);
    if (wait.cancel == mine) wait.cancel.reset();
  }
  return result;
}

shell::Outcome auth_sign_in_google(shell::Context& ctx, const shell::Args&) {
  auto* auth = ctx.app.try_state<Auth>();
  auto* wait = ctx.app.try_state<OAuthWait>();
  auto r = browser_sign_in(*auth, *wait, [](const std::string& url) { return platform::open_url(url); });
  if (!r.ok()) return shell::Outcome::failure_value(account_error_to_json(r.error()));
  return shell::Outcome::success(account_to_json(r.value()));
}

shell::Outcome auth_cancel_browser_sign_in(shell::Context& ctx, const shell::Args&) {
  auto* wait = ctx.app.try_state<OAuthWait>();
  std::shared_ptr<CancelHandle> handle;
  {
    std::lock_guard lock(wait->mu);
    // Taken out under the lock, so a second cancel finds nothing. The waiting sign-in replies the
    // "cancelled" error itself, and this command succeeds even when none was running.
    handle = std::move(wait->cancel);
    wait->cancel.reset();
  }
  if (handle) handle->notify();
  return shell::Outcome::success(nullptr);
}

}  // namespace vantorell::account
