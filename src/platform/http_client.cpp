/*
 * Carries out one HTTP exchange over libcurl and turns the outcome into a Reply. A request's
 * address is parsed first, shown to the caller's check, and only then given to an easy handle that
 * blocks in curl_easy_perform. While it runs, libcurl calls back into a Transfer on send's stack,
 * which stores or hands on the body and notes why it stopped. Those notes are read after the
 * transfer, since libcurl's own code cannot tell the reasons apart. A ConnectionCache lets
 * successive sends reuse connections and lookups, its mutexes taken through libcurl's lock
 * callbacks.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace vantorell::platform::http {

namespace {

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct ShareFree {
  void operator()(CURLSH* s) const { curl_share_cleanup(s); }
};

// libcurl wants this once per process before any handle exists.
bool global_init() {
  // A function-local static runs once even when threads race here. A failure is remembered too, so
  // later calls return false without trying again.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

std::string lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char may hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string part_of(CURLU* u, CURLUPart part) {
  char* out = nullptr;
  // libcurl reports an absent part as an error, so a missing query comes back as an empty string.
  // The text is libcurl's allocation, hence the copy and curl_free.
  if (curl_url_get(u, part, &out, 0) != CURLUE_OK || !out) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

// Judges only stops that Transfer's flags do not explain. The aborted-by-callback code comes from
// on_progress; the size code comes from a declared length over the limit.
Error::Kind classify(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return Error::Kind::Timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR: return Error::Kind::Connect;
    case CURLE_ABORTED_BY_CALLBACK: return Error::Kind::Cancelled;
    case CURLE_FILESIZE_EXCEEDED: return Error::Kind::TooLarge;
    default: return Error::Kind::Other;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Url

struct Url::Parsed {
  std::unique_ptr<CURLU, UrlFree> handle;
};

Url::Url(std::string_view text, Schemes schemes) {
  std::unique_ptr<CURLU, UrlFree> u(curl_url());
  if (!u) {
    error_ = "out of memory";
    return;
  }
  // curl_url_set needs a closing NUL, which a string_view does not promise.
  const std::string s(text);
  const unsigned flags = schemes == Schemes::Any ? CURLU_NON_SUPPORT_SCHEME : 0;
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, s.c_str(), flags); rc != CURLUE_OK) {
    error_ = curl_url_strerror(rc);
    return;
  }
  // Set only after a successful parse, so a non-null parsed_ means a usable handle; operator bool
  // and the accessors rely on that.
  parsed_ = std::make_unique<Parsed>(Parsed{std::move(u)});
}

// Defaulted here because unique_ptr needs the complete Parsed to destroy it. A moved-from Url
// tests false and its accessors return empty strings.
Url::Url(Url&&) noexcept = default;
Url& Url::operator=(Url&&) noexcept = default;
Url::~Url() = default;

std::string Url::scheme() const { return parsed_ ? lower(part_of(parsed_->handle.get(), CURLUPART_SCHEME)) : ""; }
// An IPv6 host keeps its brackets, so a check must compare with "[::1]", not "::1".
std::string Url::host() const { return parsed_ ? lower(part_of(parsed_->handle.get(), CURLUPART_HOST)) : ""; }
std::string Url::query() const { return parsed_ ? part_of(parsed_->handle.get(), CURLUPART_QUERY) : ""; }

// ---------------------------------------------------------------------------
// ConnectionCache

struct ConnectionCache::Shared {
  std::unique_ptr<CURLSH, ShareFree> handle;
  // One mutex for each kind of shared data, indexed by the curl_lock_data value libcurl passes.
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

ConnectionCache::ConnectionCache() : shared_(std::make_unique<Shared>()) {
  if (!global_init()) throw std::runtime_error("could not initialise libcurl");
  shared_->handle.reset(curl_share_init());
  CURLSH* s = shared_->handle.get();
  if (!s) throw std::runtime_error("could not create the connection cache");
  // The callbacks get this raw pointer back, so Shared must stay at one address; it lives on the
  // heap behind shared_.
  curl_share_setopt(s, CURLSHOPT_USERDATA, shared_.get());
  // The access kind is ignored, so readers exclude each other as well. The leading plus turns the
  // lambda into a plain function pointer, which a variadic call needs.
  curl_share_setopt(s, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
  });
  curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[data].unlock();
  });
  curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

ConnectionCache::~ConnectionCache() = default;

// ---------------------------------------------------------------------------
// send

// What the callbacks of one transfer reach; a friend of Url and
// ConnectionCache, so their libcurl handles stay out of the header.
struct Transfer {
  const Request& request;
  CURL* handle;
  Reply& reply;
  bool stopped_by_reader = false;
  bool past_limit = false;
  uint64_t received = 0;

  // Dereferences parsed_ unchecked; send calls it only after testing the Url.
  static CURLU* url_of(const Url& url) { return url.parsed_->handle.get(); }
  static CURLSH* share_of(const ConnectionCache& cache) { return cache.shared_->handle.get(); }

  static size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Counted before anything is kept, so the piece that crosses the limit is dropped whole. With
    // max_body 1000 and 900 received, a piece of 200 makes 1100 and stops; a body of exactly 1000
    // passes.
    t->received += n;
    if (t->received > t->request.max_body) {
      t->past_limit = true;
      return 0;
    }
    if (!t->request.on_chunk) {
      t->reply.body.append(data, n);
      return n;
    }
    Chunk chunk;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &chunk.status);
    chunk.data = std::string_view(data, n);
    curl_off_t declared = -1;
    // libcurl gives -1 for an unknown length, which leaves declared_length empty; a declared 0 is
    // still passed on.
    curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    if (declared >= 0) chunk.declared_length = static_cast<uint64_t>(declared);
    if (!t->request.on_chunk(chunk)) {
      t->stopped_by_reader = true;
      return 0;  // a short count makes libcurl end the transfer
    }
    return n;
  }

  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // A nonzero return makes libcurl abort, and classify maps that to Cancelled.
    return t->request.cancelled && t->request.cancelled() ? 1 : 0;
  }
};

Reply send(const Request& request) {
  Reply reply;
  // Used only before the transfer starts, so its replies have status 0 and no body.
  auto fail = [&](Error::Kind kind, std::string text) {
    reply.error = Error{kind, std::move(text)};
    return reply;
  };
  if (!global_init()) return fail(Error::Kind::Other, "failed to build the HTTP client");
  std::unique_ptr<CURL, EasyFree> handle(curl_easy_init());
  if (!handle) return fail(Error::Kind::Other, "failed to build the HTTP client");

  // One parse for the caller's check and for the transfer.
  const Url url(request.url);
  if (!url) return fail(Error::Kind::BadUrl, "URL rejected: " + url.error());
  if (request.check_address)
    if (auto refusal = request.check_address(url)) return fail(Error::Kind::Refused, std::move(*refusal));

  std::unique_ptr<curl_slist, SlistFree> headers;
  // Append returns the head it was given, or a new one for the first line. Without release, reset
  // would free the very list it is being handed.
  auto add_header = [&](const std::string& line) { headers.reset(curl_slist_append(headers.release(), line.c_str())); };
  for (const auto& line : request.headers) add_header(line);
  const bool sends_body = request.method == Method::Post || request.method == Method::Put;
  // Large bodies (chart images) go at once, without a 100-continue round trip.
  if (sends_body) add_header("Expect:");

  Transfer t{request, handle.get(), reply};
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_CURLU, Transfer::url_of(url));
  // The address's own scheme alone; a redirect, where followed, only to
  // https: nothing on the path can step a request down to plain http.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, url.scheme() == "http" ? "http" : "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.redirects == Redirects::ToHttpsOnly ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals for timeouts, which are process-wide and unsuited to a
  // threaded program.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Time spent inside on_chunk counts too. Zero means no limit to libcurl, so the timeout must be
  // positive to bound the transfer.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  if (request.connect_timeout)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
  // Setting this replaces any no_proxy list from the environment.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  // A declared length past the limit ends the transfer before its body; an
  // undeclared one is counted as it arrives (on_write).
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<uint64_t>(request.max_body, INT64_MAX)));
  // The cache is borrowed and must outlive this call.
  if (request.cache) curl_easy_setopt(h, CURLOPT_SHARE, Transfer::share_of(*request.cache));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Transfer::on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (request.cancelled) {
    // Progress calls are off by default; without this line on_progress would never run.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Transfer::on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  }
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Vantorell/" VANTORELL_VERSION);
  switch (request.method) {
    case Method::Get: curl_easy_setopt(h, CURLOPT_HTTPGET, 1L); break;
    case Method::Head: curl_easy_setopt(h, CURLOPT_NOBODY, 1L); break;
    // Changes only the method word; the fall-through sets up the body exactly as for Post.
    case Method::Put: curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT"); [[fallthrough]];
    case Method::Post:
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      // The explicit size lets a body contain NUL bytes, where libcurl would otherwise measure it
      // with strlen.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      // Referenced, not copied: the request outlives the transfer.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
      break;
  }

  const CURLcode code = curl_easy_perform(h);
  // Read even after a failure: the status may have arrived before the body broke off, so a reply
  // can carry both a status and an error.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  if (code != CURLE_OK) {
    // The flags come first because both stops in on_write reach here as the same write error,
    // which classify would call Other.
    const Error::Kind kind = t.past_limit             ? Error::Kind::TooLarge
                             : t.stopped_by_reader    ? Error::Kind::Cancelled
                                                      : classify(code);
    if (kind == Error::Kind::TooLarge) {
      // Nothing of a cut-off body is worth keeping, and it may be large.
      std::string().swap(reply.body);
      reply.error = Error{kind, too_large_text(url.host(), request.max_body)};
    } else {
      // The buffer holds the specific message when libcurl wrote one, else the code's general text
      // is used. Any body collected so far stays in the reply.
      reply.error = Error{kind, errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code))};
    }
  }
  return reply;
}

std::string too_large_text(std::string_view host, uint64_t limit) {
  std::string size;
  // Uses the largest unit that divides the limit evenly: 1048576 gives "1 MiB", 1572864 gives
  // "1536 KiB", 1500 gives "1500 bytes". The lower bounds keep 0 as "0 bytes".
  if (limit >= (uint64_t{1} << 20) && limit % (uint64_t{1} << 20) == 0) size = std::to_string(limit >> 20) + " MiB";
  else if (limit >= 1024 && limit % 1024 == 0) size = std::to_string(limit >> 10) + " KiB";
  else size = std::to_string(limit) + " bytes";
  return "The reply from " + std::string(host) + " is larger than " + size + ", so it was not read.";
}

}  // namespace vantorell::platform::http
