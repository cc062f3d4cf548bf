/*
 * Runs one blocking HTTP request per call with libcurl and returns status, body and error text
 * together as a value. Each fetch builds a fresh handle, and curl calls on_write during the
 * transfer, which either collects the body in the result or passes pieces to the caller's callback
 * before fetch returns. A separate fixed table turns status codes into text, independent of any
 * phrase the server sent.
 */
#include "updates/fetch.h"

#include <curl/curl.h>

#include <memory>

namespace vantorell::updates {

namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

// Reaches on_write as curl's untyped user pointer. It borrows all three pointers and lives on
// fetch's stack, so it is valid just for that one transfer.
struct Transfer {
  const FetchRequest* request;
  CURL* handle;
  FetchResult* result;
};

size_t on_write(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (!t->request->on_piece) {
    t->result->body.append(data, len);
    return len;
  }
  // Stays negative when the length is unknown, which the callback sees as nullopt; a declared
  // length of 0 is passed on as 0.
  curl_off_t declared = -1;
  curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  std::optional<uint64_t> total;
  if (declared >= 0) total = static_cast<uint64_t>(declared);
  t->request->on_piece(std::string_view(data, len), total);
  // A smaller count would make curl abort the transfer as a write error, so the full length is
  // reported whatever the callback did.
  return len;
}

// An address without "://" gives an empty scheme, which fetch then treats as https.
std::string scheme_of(const std::string& url) {
  const auto colon = url.find("://");
  return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

}  // namespace

FetchResult fetch(const FetchRequest& request) {
  static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)initialised;
  FetchResult result;
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) {
    result.error = "failed to build the HTTP client";
    return result;
  }
  CURL* h = handle.get();
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  // Appending returns the list's head, so ownership is released first and taken back after;
  // otherwise reset would free the list still in use. Curl does not copy the list, so it must
  // outlive the transfer.
  for (const auto& line : request.headers) headers.reset(curl_slist_append(headers.release(), line.c_str()));
  char errbuf[CURL_ERROR_SIZE] = {0};
  Transfer t{&request, h, &result};
  // The configured address decides the one scheme spoken; a redirect can
  // never step down to plain http, so no one on the path can choose which
  // release is offered.
  const std::string scheme = scheme_of(request.url) == "http" ? "http" : "https";
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, scheme.c_str());
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Keeps curl from using signals for timeouts, since signals act on the whole process and its
  // other threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Limits the whole transfer, body included, not just connecting.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Vantorell/" VANTORELL_VERSION);
  if (request.head) curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  else {
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  }
  const CURLcode code = curl_easy_perform(h);
  // Read even after a failure, so a transfer cut off midway can carry both a status and an error.
  // It stays 0 when no response arrived. A 404 alone is no curl error and leaves the error text
  // empty.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
  result.responded = result.status != 0;
  // Curl does not fill the buffer for every failure, hence the generic text as fallback.
  if (code != CURLE_OK) result.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
  return result;
}

std::string status_line(long code) {
  static const std::pair<long, const char*> kPhrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
      {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
      {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  for (const auto& [c, phrase] : kPhrases)
    if (c == code) return std::to_string(code) + " " + phrase;
  return std::to_string(code) + " <unknown status code>";
}

}  // namespace vantorell::updates
