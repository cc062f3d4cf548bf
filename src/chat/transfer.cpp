/*
 * Sends one JSON POST over libcurl and sorts the answer by status: a good reply streams to the
 * caller's on_body, an error reply is gathered into the result. post_streaming checks the URL,
 * builds the headers and then blocks in curl_easy_perform, which calls on_write and on_progress on
 * the same thread. Those two share a Transfer, whose stopped flag later tells a stop asked for by
 * the caller from a network failure.
 */
#include "chat/transfer.h"

#include <curl/curl.h>

#include <memory>

namespace vantorell::chat {
namespace {

using ai::TransportError;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct FreeDeleter {
  void operator()(char* s) const { curl_free(s); }
};

// Lives on post_streaming's stack and only borrows the request and handle, so it is valid just
// while curl_easy_perform runs.
struct Transfer {
  const ai::HttpRequest* request = nullptr;
  CURL* handle = nullptr;
  std::string error_body;
  bool stopped = false;
};

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
  // The status is known before the body arrives: a 200 streams to on_body, a 429 lands in
  // error_body. Without an on_body, a good reply is collected there too.
  if (status >= 400 || !t->request->on_body) {
    t->error_body.append(data, n);
    return n;
  }
  if (!t->request->on_body(std::string_view(data, n))) {
    t->stopped = true;
    return 0;  // anything but n makes libcurl end the transfer
  }
  return n;
}

// A nonzero return makes libcurl abort the transfer. An empty cancelled callback means the request
// runs until it ends or times out.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->request->cancelled && t->request->cancelled()) {
    t->stopped = true;
    return 1;
  }
  return 0;
}

TransportError::Kind classify(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return TransportError::Kind::Timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR: return TransportError::Kind::Connect;
    case CURLE_ABORTED_BY_CALLBACK: return TransportError::Kind::Cancelled;
    default: return TransportError::Kind::Other;
  }
}

}  // namespace

ai::HttpResult post_streaming(const ai::HttpRequest& request) {
  static const bool global_init = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)global_init;
  ai::HttpResult result;
  auto fail = [&](std::string text) {
    result.error = TransportError{TransportError::Kind::Other, std::move(text)};
    return result;
  };

  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return fail("failed to build the HTTP client");
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK)
    return fail("builder error: invalid URL " + request.url);
  if (request.carries_key || request.bearer) {
    // The key's address is checked on the very parse the transfer uses, so
    // the check and the request cannot disagree on the host.
    char* parsed = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &parsed, 0) != CURLUE_OK || !parsed)
      return fail("builder error: invalid URL " + request.url);
    std::unique_ptr<char, FreeDeleter> owned(parsed);
    if (auto refused = ai::require_safe_key_url(parsed)) return fail(*refused);
  }

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  // release() comes first because the append returns the head of the same list; reset() would
  // otherwise free the nodes it is about to own.
  auto add_header = [&](const std::string& line) { headers.reset(curl_slist_append(headers.release(), line.c_str())); };
  for (const auto& [name, value] : request.headers) add_header(name + ": " + value);
  if (request.bearer) add_header("Authorization: Bearer " + *request.bearer);
  add_header("Content-Type: application/json");
  // An empty value removes the header, so libcurl does not hold back a larger body waiting for a
  // 100 Continue.
  add_header("Expect:");

  // Owned here, alive for the whole transfer: libcurl reads it in place.
  const std::string body = request.json_body.value_or(std::string());
  Transfer t;
  t.request = &request;
  t.handle = handle.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_CURLU, url.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect could carry the key to another host.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Limits the whole transfer, including the time spent streaming the reply, not just the connect.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // With an explicit size libcurl does not measure the body with strlen; an absent json_body sends
  // zero bytes.
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  // Progress calls are off by default; without this line on_progress would never run.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Vantorell/" VANTORELL_VERSION);

  const CURLcode code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
  result.body = std::move(t.error_body);
  // An HTTP error such as 401 still ends in CURLE_OK, so it sets no error here and callers must
  // look at status as well.
  if (code != CURLE_OK) {
    // stopped is tested first because a stop from on_write surfaces as a write error, which
    // classify would report as Other.
    const auto kind = t.stopped ? TransportError::Kind::Cancelled : classify(code);
    result.error = TransportError{kind, errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code))};
  }
  return result;
}

}  // namespace vantorell::chat
