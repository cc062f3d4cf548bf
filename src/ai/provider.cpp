/*
 * Holds what the AI commands share when they talk to a provider: decoding the settings, choosing
 * the base address by kind, sending a request and wording its failures. A request passes through
 * http_send, which adds the address check for keys and the cancel conditions, and then through
 * reply_body, which decides between a body and an error text; ai_get_json and probe_ollama are
 * built on that pair. No state is kept here between calls. The punctuation clean-up stands apart
 * and works on text alone.
 */
#include "ai/provider.h"

#include <algorithm>
#include <array>

#include "ai/text.h"
#include "platform/http_client.h"
#include "platform/utf8.h"
#include "shell/app.h"
#include "shell/command_args.h"
#include "shell/flavour.h"

namespace vantorell::ai {

// ---------------------------------------------------------------------------
// Provider configuration

namespace {

// Read in both directions, kind to name and name to kind. A new provider needs a row here and its
// name in kExpectedKinds, which is written out separately for the error message.
constexpr std::array<std::pair<ProviderKind, std::string_view>, 5> kKinds = {{
    {ProviderKind::Local, "local"},
    {ProviderKind::OpenAi, "openai"},
    {ProviderKind::ChatGpt, "chatgpt"},
    {ProviderKind::Gemini, "gemini"},
    {ProviderKind::Anthropic, "anthropic"},
}};

constexpr std::string_view kExpectedKinds = "`local`, `openai`, `chatgpt`, `gemini`, `anthropic`";

// The kind, the model and both optional texts, each judged as a serde-like
// reader would.
std::optional<std::string> decode_kind(const Json& v, ProviderKind& out) {
  // Names must match exactly: "openai" is accepted, "OpenAI" is an unknown variant.
  if (!v.is_string()) return shell::invalid_type(v, "a string");
  const auto& name = v.get_ref<const std::string&>();
  if (auto k = kind_from_name(name)) {
    out = *k;
    return std::nullopt;
  }
  return "unknown variant `" + name + "`, expected one of " + std::string(kExpectedKinds);
}

// A null leaves `out` as it was, which in a fresh config means unset. An empty string is kept as a
// value.
std::optional<std::string> decode_opt_text(const Json& v, std::optional<std::string>& out) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) return shell::invalid_type(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> decode_text(const Json& v, std::string& out) {
  if (!v.is_string()) return shell::invalid_type(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

}  // namespace

// A value without a row counts as local, in line with the fallback at the end of
// openai_compatible_base.
std::string_view kind_name(ProviderKind kind) {
  for (const auto& [k, name] : kKinds)
    if (k == kind) return name;
  return "local";
}

std::optional<ProviderKind> kind_from_name(std::string_view name) {
  for (const auto& [k, n] : kKinds)
    if (n == name) return k;
  return std::nullopt;
}

// In the object form, unknown members are ignored, and baseUrl and language may be absent or null
// with the same result. Fields are judged in the order kind, baseUrl, model, language, and the
// first fault is the one reported.
Result<ProviderConfig> provider_config_from_json(const Json& value) {
  using R = Result<ProviderConfig>;
  ProviderConfig config;
  if (value.is_object()) {
    auto kind = value.find("kind");
    if (kind == value.end()) return R::failure("missing field `kind`");
    if (auto err = decode_kind(*kind, config.kind)) return R::failure(*err);
    if (auto base = value.find("baseUrl"); base != value.end())
      if (auto err = decode_opt_text(*base, config.baseUrl)) return R::failure(*err);
    auto model = value.find("model");
    if (model == value.end()) return R::failure("missing field `model`");
    if (auto err = decode_text(*model, config.model)) return R::failure(*err);
    if (auto lang = value.find("language"); lang != value.end())
      if (auto err = decode_opt_text(*lang, config.language)) return R::failure(*err);
    return config;
  }
  if (value.is_array()) {
    const size_t n = value.size();
    // Only language may be left off the end, so 3 or 4 elements pass. baseUrl stands before the
    // required model and has to be given as null when unset: ["local", null, "m"] is complete.
    if (n < 3) return R::failure("invalid length " + std::to_string(n) + ", expected struct ProviderConfig with 4 elements");
    if (n > 4) return R::failure("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    if (auto err = decode_kind(value[0], config.kind)) return R::failure(*err);
    if (auto err = decode_opt_text(value[1], config.baseUrl)) return R::failure(*err);
    if (auto err = decode_text(value[2], config.model)) return R::failure(*err);
    if (n == 4)
      if (auto err = decode_opt_text(value[3], config.language)) return R::failure(*err);
    return config;
  }
  return R::failure(shell::invalid_type(value, "struct ProviderConfig"));
}

// Uses the decoder itself, so a value that passes here also decodes when a command converts it
// later.
std::optional<std::string> check_provider_config(const Json& value) {
  auto r = provider_config_from_json(value);
  if (r) return std::nullopt;
  return r.error();
}

// ---------------------------------------------------------------------------
// Endpoints

std::string openai_api_base() { return std::string(shell::endpoint("VANTORELL_OPENAI_BASE", "https://api.openai.com/v1")); }

// The default is Gemini's OpenAI-compatible interface, which is why openai_compatible_base can
// return it.
std::string gemini_api_base() {
  return std::string(shell::endpoint("VANTORELL_GEMINI_BASE", "https://generativelanguage.googleapis.com/v1beta/openai"));
}

// Unlike the OpenAI default this one has no version at its end, so the path added to it must bring
// the version.
std::string anthropic_api_base() {
  return std::string(shell::endpoint("VANTORELL_ANTHROPIC_BASE", "https://api.anthropic.com"));
}

// Removes every slash at the end, not just one; a base made of slashes alone becomes empty.
std::string trim_trailing_slashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

// Puts nothing between the two parts, so `suffix` must begin with its own slash.
std::string endpoint_url(std::string_view base, std::string_view suffix) {
  return trim_trailing_slashes(base) + std::string(suffix);
}

// ChatGpt and Gemini use the provider's base whatever address the settings hold, while the other
// kinds prefer the custom one. Anthropic's native address comes from anthropic_base instead.
std::string openai_compatible_base(const ProviderConfig& config) {
  switch (config.kind) {
    case ProviderKind::ChatGpt: return openai_api_base();
    case ProviderKind::Gemini: return gemini_api_base();
    case ProviderKind::OpenAi:
    case ProviderKind::Anthropic: return config.custom_base().value_or(openai_api_base());
    case ProviderKind::Local: return local_base(config);
  }
  return local_base(config);
}

std::string anthropic_base(const ProviderConfig& config) { return config.custom_base().value_or(anthropic_api_base()); }

std::string local_base(const ProviderConfig& config) {
  return config.custom_base().value_or(std::string(kLocalDefaultBase));
}

// OpenAI-style routes live under /v1, but a server's own routes, such as Ollama's version query,
// start at the root. "host:1234/v1/" gives "host:1234". The slashes have to go first, or the
// ending would not match.
std::string local_server_root(const ProviderConfig& config) {
  std::string root = trim_trailing_slashes(local_base(config));
  if (root.ends_with("/v1")) root.resize(root.size() - 3);
  return root;
}

// ---------------------------------------------------------------------------
// Key safety

namespace {

std::string unsafe_text(std::string_view url) {
  return "For your API key's safety, use an https:// address (got " + std::string(url) + ").";
}

// The rule on an already parsed address, so whoever sends the request can
// check exactly the address it sends to.
Fail check_parsed_key_url(const platform::http::Url& u, std::string_view shown) {
  // https needs no more than a host. Plain http is accepted for loopback hosts alone, since that
  // traffic stays on the machine; the comparison is exact, so "localhost.example" is refused. The
  // IPv6 loopback is listed with and without brackets.
  const std::string scheme = u.scheme();
  const std::string host = u.host();
  if (scheme == "https" && !host.empty()) return std::nullopt;
  if (scheme == "http" && (host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]"))
    return std::nullopt;
  return unsafe_text(shown);
}

}  // namespace

// Schemes::Any leaves judging the scheme to the rule above, so an unsuitable scheme gets the
// advice about https and not the text for an invalid address.
Fail require_safe_key_url(std::string_view url) {
  const platform::http::Url u(url, platform::http::Url::Schemes::Any);
  if (!u) return "Invalid server URL: " + std::string(url);
  return check_parsed_key_url(u, url);
}

// ---------------------------------------------------------------------------
// Texts

std::string describe_request_error(std::string_view url, const TransportError& error) {
  // Timeouts and failed connections get a text that names the address. Other kinds pass on their
  // own text, among them the restart message set by http_send.
  switch (error.kind) {
    case TransportError::Kind::Timeout: return "The request to " + std::string(url) + " timed out.";
    case TransportError::Kind::Connect:
      return "Can't reach " + std::string(url) + ". If this is a local model, is Ollama or LM Studio running?";
    default: return error.text;
  }
}

std::string describe_http_error(long status, std::string_view body) {
  std::string detail;
  // Parsed without exceptions, because an error body may well be HTML or plain text; such a body
  // gives a discarded value and is quoted in clipped form.
  Json parsed = Json::parse(body.begin(), body.end(), nullptr, false);
  // Kept apart from `detail` so that an empty message from the provider still counts as found and
  // isn't replaced by the raw body.
  bool found = false;
  if (!parsed.is_discarded() && parsed.is_object()) {
    // Two shapes are understood: {"error": {"message": "x"}} and {"error": "x"} both give "x".
    if (auto e = parsed.find("error"); e != parsed.end()) {
      if (e->is_object()) {
        if (auto m = e->find("message"); m != e->end() && m->is_string()) {
          detail = m->get<std::string>();
          found = true;
        }
      } else if (e->is_string()) {
        detail = e->get<std::string>();
        found = true;
      }
    }
  }
  if (!found) detail = clip_text(body);

  // Judged by the wording and ahead of the status, so the advice is the same whichever code the
  // server chose.
  if (detail.find("context size") != std::string::npos || detail.find("context length") != std::string::npos)
    return "The screenshots don't fit in the model's context window. Raise the context length in your local server "
           "(LM Studio: model settings \u2192 Context Length, 8192 or more). " +
           detail;
  const std::string code = std::to_string(status);
  switch (status) {
    case 401:
    case 403: return "The API key was rejected (" + code + "). Check it in Settings \u2192 AI Provider. " + detail;
    case 404: return "Model or endpoint not found (404). Check the model name and URL. " + detail;
    case 429: return "Rate limited by the provider (429). Try again in a moment. " + detail;
    default: return "Provider error (" + code + "): " + detail;
  }
}

std::string clip_text(std::string_view text) { return platform::utf8::clip(text, 200); }

namespace {

// Covers punctuation and full-width forms as well as letters, so a single ideographic comma in an
// English sentence already counts as CJK.
bool is_cjk(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3100 && c <= 0x31FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF);
}

// One pass from left to right that doesn't look at its own output again: with ",," to ",", the
// text ",,,," becomes ",,". `from` must not be empty, or the position would never move on.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (true) {
    size_t hit = s.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos).append(to);
    pos = hit + from.size();
  }
  out.append(s, pos, std::string::npos);
  s = std::move(out);
}

}  // namespace

bool contains_cjk(std::string_view text) {
  for (char32_t c : platform::utf8::code_points(text))
    if (is_cjk(c)) return true;
  return false;
}

// Text without CJK characters comes back byte for byte, doubled blanks included; the clean-up runs
// only where something is mapped. "A，B（C）" becomes "A, B (C)". A blank after a final mark is left
// in place.
std::string latinize_punctuation(std::string_view text) {
  const std::u32string cps = platform::utf8::code_points(text);
  if (std::none_of(cps.begin(), cps.end(), is_cjk)) return std::string(text);

  // 1. Full-width and ideographic punctuation to Latin; other CJK to a blank.
  std::u32string mapped;
  // Most marks bring a blank along because full-width ones are written without it; a blank too
  // many is removed in the next step. Any other CJK character turns into a blank so the words
  // around it don't run together.
  for (char32_t c : cps) {
    switch (c) {
      case 0xFF01: mapped += U"! "; break;
      case 0xFF08: mapped += U" ("; break;
      case 0xFF09: mapped += U")"; break;
      case 0xFF0C:
      case 0x3001: mapped += U", "; break;
      case 0xFF1A: mapped += U": "; break;
      case 0xFF1B: mapped += U"; "; break;
      case 0xFF1F: mapped += U"? "; break;
      case 0x3002: mapped += U". "; break;
      default: mapped += is_cjk(c) ? U' ' : c;
    }
  }
  // 2. No doubled blanks, and no blank before closing punctuation.
  std::u32string collapsed;
  for (char32_t c : mapped) {
    const bool ends_blank = !collapsed.empty() && collapsed.back() == U' ';
    if (c == U' ' && ends_blank) continue;
    // One pop is enough, since doubled blanks were skipped above. "price 上, then" maps to two
    // blanks before the comma and ends as "price, then".
    if (std::u32string_view(U"!\"),.:;?").find(c) != std::u32string_view::npos && ends_blank) collapsed.pop_back();
    collapsed.push_back(c);
  }
  // 3. Leftovers of the mapping next to Latin punctuation the model wrote.
  std::string out = platform::utf8::encode(collapsed);
  // An ideographic comma followed by a Latin one maps to ", ,", which the step above closes up to
  // ",,"; the second replacement leaves a single comma.
  replace_all(out, " ,", ",");
  replace_all(out, ",,", ",");
  replace_all(out, ". .", ".");
  return out;
}

// ---------------------------------------------------------------------------
// HTTP

HttpResult http_send(const HttpRequest& request) {
  namespace http = platform::http;
  HttpResult result;
  // A restart of the program stops every request to a provider, waiting or
  // about to be sent: it does not wait for a server that may never answer.
  if (shell::restart_under_way()) {
    result.error = TransportError{TransportError::Kind::Cancelled, shell::kCancelledByRestart};
    return result;
  }
  http::Request out;
  out.method = request.method == "POST" ? http::Method::Post : http::Method::Get;
  out.url = request.url;
  // A key can come in three ways: the caller says so, a bearer token is set, or a key header is
  // among the plain ones. Names are compared in lower case because HTTP ignores their case.
  bool keyed = request.carries_key || request.bearer.has_value();
  for (const auto& [name, value] : request.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "x-api-key" || lower == "authorization") keyed = true;
    out.headers.push_back(name + ": " + value);
  }
  // This lambda and those below hold `request` and `result` by reference, so they must not be used
  // after this function returns. The address as the caller wrote it is passed along for the
  // message.
  if (keyed)
    out.check_address = [&](const http::Url& u) { return check_parsed_key_url(u, request.url); };
  if (request.bearer) out.headers.push_back("Authorization: Bearer " + *request.bearer);
  if (request.json_body) {
    out.headers.push_back("Content-Type: application/json");
    out.body = *request.json_body;
  }
  // A redirect could carry the key's header to another host.
  out.redirects = http::Redirects::Never;
  out.timeout = request.timeout;
  // Either a restart or the caller can stop a request under way. The caller's test is optional, so
  // it is checked before it is called.
  out.cancelled = [&request] { return shell::restart_under_way() || (request.cancelled && request.cancelled()); };
  out.max_body = request.max_body;

  // An error reply's body is collected whole for its message; only a reply
  // below 400 goes to the reader.
  if (request.on_body)
    out.on_chunk = [&](const http::Chunk& chunk) {
      // An error body is gathered for describe_http_error, and true keeps it coming. For other
      // replies the reader's own answer goes back to the client.
      if (chunk.status >= 400) {
        result.body.append(chunk.data);
        return true;
      }
      return request.on_body(chunk.data);
    };
  http::Reply reply = http::send(out);
  result.status = reply.status;
  // With a reader set, `body` already holds any error text gathered above and must not be
  // overwritten; below 400 it stays empty.
  if (!request.on_body) result.body = std::move(reply.body);
  result.error = std::move(reply.error);
  // Both causes of a stop arrive as Cancelled; the text is replaced when a restart is under way,
  // so the user learns why.
  if (result.error && result.error->kind == TransportError::Kind::Cancelled && shell::restart_under_way())
    result.error->text = shell::kCancelledByRestart;
  // Turned into an ordinary error whose text names the address, which describe_request_error
  // passes on unchanged.
  if (result.error && result.error->kind == TransportError::Kind::BadUrl)
    result.error = TransportError{TransportError::Kind::Other, "builder error: invalid URL " + request.url};
  return result;
}

// The order of the tests matters: no reply, then a reply that broke off, then an error status. A
// transfer that fails after status 200 is therefore an error, and its partial body is not
// returned.
Result<std::string> reply_body(const HttpRequest& request, const HttpResult& result) {
  using R = Result<std::string>;
  if (!result.got_reply()) {
    TransportError e = result.error.value_or(TransportError{TransportError::Kind::Other, "no reply"});
    return R::failure(describe_request_error(request.url, e));
  }
  if (result.error) return R::failure(result.error->text);
  if (result.status >= 400) return R::failure(describe_http_error(result.status, result.body));
  return result.body;
}

// Unreadable JSON becomes a failure text like a transport error does, so callers have just the
// Result to look at.
Result<Json> ai_get_json(std::string_view url, const std::vector<std::pair<std::string, std::string>>& headers,
                         const std::optional<std::string>& bearer) {
  HttpRequest req;
  req.method = "GET";
  req.url = std::string(url);
  req.headers = headers;
  req.bearer = bearer;
  req.timeout = kProbeTimeout;
  auto body = reply_body(req, http_send(req));
  if (!body) return Result<Json>::failure(body.error());
  try {
    return Json::parse(*body);
  } catch (const std::exception& e) {
    return Result<Json>::failure(json_fault_text(e));
  }
}

// Recognises Ollama by its version route: the answer must be an object with a text under
// `version`. An unreachable server, an error status or another shape all count as no. `root` comes
// without /v1, as local_server_root gives it.
bool probe_ollama(std::string_view root) {
  auto reply = ai_get_json(std::string(root) + "/api/version", {}, std::nullopt);
  if (!reply) return false;
  if (!reply->is_object()) return false;
  auto v = reply->find("version");
  return v != reply->end() && v->is_string();
}

}  // namespace vantorell::ai
