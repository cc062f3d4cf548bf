/*
 * Sends requests to the account service and sorts each outcome into JSON or an AccountError.
 * auth_call adds the path prefix and hands on to map_auth_error, which runs auth_request and then
 * looks at the status: 200 to 299 yields the body, other statuses go through error_of_reply.
 * Transport failures and oversized replies already become errors inside auth_request, before the
 * status is judged. auth_address_allowed is a separate test on the text of an address.
 */
#include "account/auth_client.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "platform/http_client.h"

namespace vantorell::account {
namespace {

// Service codes on the left, the program's on the right. The size is written out and must change
// with the rows: a missing row would leave a pair of empty strings that matches an empty
// error_code.
const std::array<std::pair<std::string_view, std::string_view>, 21> kErrorCodes = {{
    {"bad_jwt", "signedOut"},
    {"otp_expired", "invalidCode"},
    {"otp_disabled", "invalidCode"},
    {"email_exists", "emailTaken"},
    {"weak_password", "weakPassword"},
    {"same_password", "samePassword"},
    {"user_not_found", "signedOut"},
    {"signup_disabled", "signUpClosed"},
    {"session_expired", "signedOut"},
    {"session_not_found", "signedOut"},
    {"validation_failed", "invalidEmail"},  // only when the message names an e-mail
    {"invalid_credentials", "invalidCredentials"},
    {"email_not_confirmed", "emailNotConfirmed"},
    {"user_already_exists", "emailTaken"},
    {"email_address_invalid", "invalidEmail"},
    {"email_provider_disabled", "signUpClosed"},
    {"over_request_rate_limit", "rateLimited"},
    {"refresh_token_not_found", "signedOut"},
    {"over_email_send_rate_limit", "rateLimited"},
    {"refresh_token_already_used", "signedOut"},
    {"email_address_not_authorized", "emailUndeliverable"},
}};

std::string reply_message(const Json& body) {
  if (!body.is_object()) return "Unknown error";
  // The first non-empty string wins, so `error`, which can be a bare code such as invalid_grant,
  // serves only when the other keys give no text.
  for (const char* key : {"msg", "message", "error_description", "error"}) {
    auto it = body.find(key);
    if (it != body.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  }
  return "Unknown error";
}

std::string lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // non-ASCII bytes can be as plain char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

bool auth_address_allowed(std::string_view base) {
  if (base.starts_with("https://")) return base.size() > 8;
  if (!base.starts_with("http://")) return false;
  std::string_view host = base.substr(7);
  host = host.substr(0, host.find('/'));
  // The port, if any, follows the host; a user-info part would hide the real host.
  if (host.find('@') != std::string_view::npos) return false;
  // An IPv6 literal contains colons, so it is matched before the port is cut off at the first one.
  // "[::1]:9999" passes because index 5 is a colon; "[::1]x" does not.
  if (host.starts_with("[::1]")) return host.size() == 5 || host[5] == ':';
  std::string_view name = host.substr(0, host.find(':'));
  // The whole name is compared, not a prefix: "localhost:9999/x" passes, "localhost.example" does
  // not.
  return name == "127.0.0.1" || name == "localhost";
}

AuthResult<AuthReply> auth_request(const Auth& auth, const Json& body, std::string_view path, Method method,
                                   const std::optional<std::string>& bearer) {
  if (auth.base_url.empty())
    return account_error("notConfigured", "This build has no Supabase project (SUPABASE_URL).");
  namespace http = platform::http;
  http::Request request;
  request.url = auth.base_url + "/" + std::string(path);
  request.headers.push_back("apikey: " + auth.publishable_key);
  if (bearer) request.headers.push_back("Authorization: Bearer " + *bearer);
  switch (method) {
    case Method::Get: request.method = http::Method::Get; break;
    case Method::Put: request.method = http::Method::Put; break;
    case Method::Post: request.method = http::Method::Post; break;
  }
  if (method != Method::Get) {
    request.headers.push_back("Content-Type: application/json");
    request.body = body.dump();
  }
  // A redirect would carry the password or token to wherever it points.
  request.redirects = http::Redirects::Never;
  // Without a shared client the default timeouts apply and the request gets no connection cache.
  const HttpClientSettings settings = auth.http ? auth.http->settings() : HttpClientSettings{};
  request.timeout = std::chrono::milliseconds(settings.request_timeout_ms);
  request.connect_timeout = std::chrono::milliseconds(settings.connect_timeout_ms);
  if (auth.http) request.cache = &auth.http->connections();
  // The service's answers are a user, a session or an error: a few KiB.
  request.max_body = kMaxAuthReplyBytes;

  http::Reply received = http::send(request);
  AuthReply reply;
  reply.status = received.status;
  // No response at all means offline; a body over the limit is a server error although a status
  // arrived. After any other read error the status is kept with a null body, so the status alone
  // decides the result.
  if (!received.responded()) return account_error("offline", received.error ? received.error->text : "no reply");
  if (received.error && received.error->kind == http::Error::Kind::TooLarge)
    return account_error("server", received.error->text);
  // A body cut off while reading counts like one that is not JSON.
  if (!received.error) reply.body = Json::parse(received.body, nullptr, false);
  // Parsing is asked not to throw and marks bad input as discarded; null in its place lets later
  // code simply test is_object.
  if (reply.body.is_discarded()) reply.body = nullptr;
  return reply;
}

AccountError error_of_reply(long status, const Json& body) {
  std::string message = reply_message(body);
  if (body.is_object()) {
    auto ec = body.find("error_code");
    if (ec != body.end() && ec->is_string()) {
      const std::string name = ec->get<std::string>();
      for (auto [service_code, code] : kErrorCodes) {
        if (service_code != name) continue;
        // Leaves the table scan, not the function: a validation_failed about something else, with
        // status 422, falls through to the checks below and ends as "server".
        if (name == "validation_failed" && lower(message).find("email") == std::string::npos) break;
        return account_error(std::string(code), message);
      }
    }
  }
  // Comes after the table, so a code the service names takes priority over the bare status.
  if (status == 429) return account_error("rateLimited", message);
  if (body.is_object()) {
    auto err = body.find("error");
    if (err != body.end() && err->is_string() && err->get<std::string>() == "invalid_grant") {
      // invalid_grant stands for both a refused sign-in and a dead refresh token; only the message
      // tells them apart, and the match is case-sensitive.
      return account_error(message.find("Refresh Token") != std::string::npos ? "signedOut" : "invalidCredentials",
                           message);
    }
  }
  if (status == 401) return account_error("signedOut", message);
  return account_error("server", message);
}

AuthResult<Json> map_auth_error(const Auth& auth, std::string_view path, const Json& body, bool use_put,
                                const std::optional<std::string>& bearer) {
  auto r = auth_request(auth, body, path, use_put ? Method::Put : Method::Post, bearer);
  if (!r.ok()) return r.error();
  // A 2xx reply with an empty or unreadable body still succeeds, with null JSON, so callers must
  // check for the members they need.
  if (r.value().status >= 200 && r.value().status <= 299) return std::move(r.value().body);
  return error_of_reply(r.value().status, r.value().body);
}

AuthResult<Json> auth_call(const Auth& auth, std::string_view endpoint, const Json& body, bool use_put,
                           const std::optional<std::string>& bearer) {
  // The endpoint is appended as it stands, so a query in it must already be escaped.
  return map_auth_error(auth, "auth/v1/" + std::string(endpoint), body, use_put, bearer);
}

}  // namespace vantorell::account
