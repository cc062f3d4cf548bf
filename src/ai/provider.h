#pragma once
// The shared layer under every AI feature: which provider the trader chose,
// where its endpoints are, when a key may be sent, the one HTTP client every
// AI request goes through, and the texts the trader sees when a request
// fails. Nothing here keeps state between calls.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/http_client.h"
#include "shell/json.h"

namespace vantorell::ai {

// An error text for the trader, or nothing on success.
using Fail = std::optional<std::string>;

// A value or the error text that replaces it.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  static Result failure(std::string text) { return Result(std::in_place_index<1>, std::move(text)); }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  const std::string& error() const { return std::get<1>(v_); }

 private:
  template <size_t I, class U>
  Result(std::in_place_index_t<I> i, U&& u) : v_(i, std::forward<U>(u)) {}
  std::variant<T, std::string> v_;
};

// ---------------------------------------------------------------------------
// Provider configuration

enum class ProviderKind { Local, OpenAi, ChatGpt, Gemini, Anthropic };

// The wire names, in declared order: local, openai, chatgpt, gemini, anthropic.
std::string_view kind_name(ProviderKind kind);
std::optional<ProviderKind> kind_from_name(std::string_view name);

struct ProviderConfig {
  ProviderKind kind = ProviderKind::Local;
  std::optional<std::string> baseUrl;   // absent, null and "" all mean the kind's default
  std::string model;                    // sent unchanged; only emptiness is judged trimmed
  std::optional<std::string> language;  // exactly "id" means Indonesian

  bool indonesian() const { return language && *language == "id"; }
  // The trader's own address, when one is set (a non-empty text).
  std::optional<std::string> custom_base() const {
    if (baseUrl && !baseUrl->empty()) return baseUrl;
    return std::nullopt;
  }
};

// Decodes the object form (keys in any order, unknown keys ignored) or the
// array form ([kind, baseUrl, model, language?]). On failure the result is
// the inner message for the command interface's argument error.
Result<ProviderConfig> provider_config_from_json(const Json& value);

// The command table's check for a `config` argument (nullopt when valid).
std::optional<std::string> check_provider_config(const Json& value);

// ---------------------------------------------------------------------------
// Endpoints

// Local model servers listen here unless the trader says otherwise.
inline constexpr std::string_view kLocalDefaultBase = "http://localhost:11434/v1";

// The hosted bases. Fixed at build time; the test flavour lets
// VANTORELL_OPENAI_BASE, VANTORELL_GEMINI_BASE and VANTORELL_ANTHROPIC_BASE
// point them at loopback stand-ins.
std::string openai_api_base();     // OpenAI's API, path /v1 (ChatGPT too)
std::string gemini_api_base();     // Gemini's OpenAI-compatible API, path /v1beta/openai
std::string anthropic_api_base();  // Anthropic's API, host only

// Every final "/" removed, repeatedly; nothing else changes.
std::string trim_trailing_slashes(std::string_view base);
// base without its trailing slashes, then the path suffix.
std::string endpoint_url(std::string_view base, std::string_view suffix);

// chatgpt and gemini: their fixed bases; openai and anthropic: the custom
// base, else OpenAI's; local: the custom base, else the local default.
std::string openai_compatible_base(const ProviderConfig& config);
// The custom base, else Anthropic's.
std::string anthropic_base(const ProviderConfig& config);
// The custom base, else the local default (with its /v1).
std::string local_base(const ProviderConfig& config);
// Root of a local server's own (Ollama) API: local_base without trailing
// slashes and without one final, case-sensitive "/v1". May be empty.
std::string local_server_root(const ProviderConfig& config);

// ---------------------------------------------------------------------------
// Key safety

// A key goes only to https, or to plain http on a loopback host. Fails with
// "Invalid server URL: {url}" or "For your API key's safety, use an https://
// address (got {url}).".
Fail require_safe_key_url(std::string_view url);

// ---------------------------------------------------------------------------
// Texts

// Why a request got no usable reply: the HTTP client's own kind and text.
using TransportError = platform::http::Error;

// The text for a request that got no HTTP reply ({url}: the full address).
std::string describe_request_error(std::string_view url, const TransportError& error);
// The text for a reply with status 400 or above.
std::string describe_http_error(long status, std::string_view body);
// The first 200 characters, with "…" when the text was longer.
std::string clip_text(std::string_view text);
// Chinese, Japanese or Korean characters, and their clean-up.
bool contains_cjk(std::string_view text);
std::string latinize_punctuation(std::string_view text);

// ---------------------------------------------------------------------------
// HTTP

inline constexpr std::chrono::milliseconds kProbeTimeout{8000};
inline constexpr std::chrono::milliseconds kStructuredTimeout{240000};
// The largest reply body read from a provider: a review, a chart reading or
// a hosted service's whole model list fit many times over.
inline constexpr uint64_t kMaxReplyBytes = uint64_t{8} << 20;

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;             // the full request address
  std::vector<std::pair<std::string, std::string>> headers;  // added unchanged
  std::optional<std::string> bearer;     // sent as "Authorization: Bearer …"
  std::optional<std::string> json_body;  // sent as application/json
  std::chrono::milliseconds timeout = kProbeTimeout;  // total, not only connect
  // Set when a header carries a key (x-api-key); a bearer sets it implicitly.
  // The address is then checked with the very handle the request is sent
  // with, so the check and the transfer cannot disagree on the host.
  bool carries_key = false;
  // Streaming: when set, the body of a reply below 400 is handed over chunk
  // by chunk instead of being collected; returning false stops the transfer
  // (reported as Kind::Cancelled). Error bodies are always collected.
  std::function<bool(std::string_view)> on_body;
  // Polled while waiting; true stops the transfer (Kind::Cancelled).
  std::function<bool()> cancelled;
  // Past this many body bytes the transfer ends with a clear error.
  uint64_t max_body = kMaxReplyBytes;
};

struct HttpResult {
  long status = 0;  // 0: no HTTP reply arrived
  std::string body;
  std::optional<TransportError> error;  // the transfer failed (before or after the status)
  bool got_reply() const { return status != 0; }
};

// Sends one request with a fresh client. Redirects are never followed and
// only http and https are spoken.
HttpResult http_send(const HttpRequest& request);

// The body of a reply below 400, or the trader's text: no reply →
// describe_request_error; a failed read → the client's text; 400 or above →
// describe_http_error.
Result<std::string> reply_body(const HttpRequest& request, const HttpResult& result);

// The short GET used for probes, model lists and the server check.
Result<Json> ai_get_json(std::string_view url, const std::vector<std::pair<std::string, std::string>>& headers,
                         const std::optional<std::string>& bearer);

// True only when {root}/api/version answers an object with a string version.
bool probe_ollama(std::string_view root);

// ---------------------------------------------------------------------------
// Keys

// The provider's key under the current service; an older build's key is
// moved over on first read. nullopt when none is stored. The name must be
// one of openai, anthropic, chatgpt, gemini ("unknown provider: …").
Result<std::optional<std::string>> read_api_key(std::string_view provider);
Result<std::optional<std::string>> read_api_key(ProviderKind kind);

}  // namespace vantorell::ai
