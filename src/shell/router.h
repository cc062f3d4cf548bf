#pragma once
// One router for both hosts: the application protocol (embedded interface),
// /ipc/<command>, /asset/<path> and the event stream share the page's origin.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/start_appearance.h"

namespace vantorell::shell {

struct HttpRequest {
  std::string method;
  std::string path;  // as sent (percent-encoded), without the query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // Whether the calling page is one this shell serves itself (decided by the
  // host: the webview's current address, or the request's Origin).
  bool local_page = true;
  // Set once the caller has gone away; null where the host cannot tell.
  std::shared_ptr<const std::atomic<bool>> caller_gone;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // No reply at all (a call with the wrong key): the host drops the request.
  bool drop = false;
};

using Respond = std::function<void(HttpResponse)>;

// What a host does with a call whose head it has read, before it takes in a
// byte of the body.
struct IpcAdmission {
  enum class Kind { Read, Drop, Restarting };
  Kind kind = Kind::Read;
  size_t max_body = 0;  // Read: the largest body the call may carry
};

// The largest body of a command that carries bulk (a batch of statements, an
// image, a file, a prompt); the budget for bodies held at once allows one.
inline constexpr size_t kMaxBulkBodyBytes = size_t{1} << 30;
inline constexpr size_t kBodyBudgetBytes = kMaxBulkBodyBytes + (size_t{512} << 20);

class Router {
 public:
  // origin: the origin the page is served under ("vantorell://localhost",
  // "http://127.0.0.1:1421"); key: this run's invoke key; zoom_by: where the
  // host applies the page zoom.
  Router(App& app, std::string origin, std::string key, ZoomBy zoom_by = ZoomBy::page);

  // Answers one request. `respond` may be called later and from any thread
  // (asynchronous commands answer from their task).
  void handle(HttpRequest req, Respond respond);

  // From the call's head alone (its path, its X-Invoke-Key, whether the
  // calling page is ours): a call without this run's key is dropped (and
  // logged), one that comes while the program restarts is refused, and any
  // other may bring a body as large as its command takes. Whatever the call
  // then turns out to be, handle() answers it.
  IpcAdmission admit_ipc(std::string_view path, const std::string* key, bool local_page) const;

  // The answer to a call refused because the program is restarting: it was
  // not run, and the browser must not send it again to the old program.
  static HttpResponse restarting_response();
  // The answer to a call made by a page opened on another journal than the
  // open one: 409, its text, and the header X-Journal-Changed.
  static HttpResponse other_journal_response();

  const std::string& origin() const { return origin_; }
  const std::string& key() const { return key_; }

  // Parts exposed for the hosts and tests.
  // brotli: the client reads Brotli, so the stored bytes go out as they are.
  HttpResponse serve_app_asset(const std::string& path, bool brotli = false) const;
  HttpResponse serve_screenshot(const std::string& encoded_path) const;
  std::string csp_header(const std::string& found_key) const;
  bool key_matches(const std::string& key) const;

 private:
  void handle_ipc(HttpRequest req, Respond respond);
  // The entry page, naming the journal it is opened on.
  std::string with_journal_id(std::string html) const;

  App& app_;
  std::string origin_;
  std::string key_;
  ZoomBy zoom_by_;
};

// A fresh invoke key from the system's cryptographic random source.
std::string random_invoke_key();
// Whether the text has the form random_invoke_key gives.
bool is_invoke_key(std::string_view text);

std::string content_type_for(std::string_view path, std::string_view bytes);

}  // namespace vantorell::shell
