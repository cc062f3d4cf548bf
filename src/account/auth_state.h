#pragma once
// Managed state of the account commands, created once at start. Nothing is
// read from the credential store when it is created.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "account/account_types.h"
#include "platform/http_client.h"
#include "shell/json.h"

namespace vantorell::account {

struct HttpClientSettings {
  long request_timeout_ms = 10'000;
  long connect_timeout_ms = 5'000;
};

// One client for the account requests, built once at start: a connection
// cache shared by every request, with the time-outs every request applies.
class AccountHttpClient {
 public:
  // Throws std::runtime_error with the client's error when it cannot be built.
  explicit AccountHttpClient(HttpClientSettings settings) : settings_(settings) {}
  const HttpClientSettings& settings() const { return settings_; }
  platform::http::ConnectionCache& connections() const { return connections_; }

 private:
  HttpClientSettings settings_;
  mutable platform::http::ConnectionCache connections_;
};

// The session in memory. The access token and its expiry never leave it.
struct Session {
  std::string access_token;
  std::string refresh_token;
  Account account;
  std::int64_t expires_at = 0;  // Unix seconds
  bool remember = false;
};

// What is kept between runs: the refresh token and the account.
struct Saved {
  std::string refresh_token;
  Account account;
};

// Where a session is kept between runs. Each operation replies an error
// text on failure; a missing or unreadable saved session loads as none.
class SessionStore {
 public:
  struct Loaded {
    std::optional<Saved> saved;
    std::optional<std::string> error;
  };
  virtual ~SessionStore() = default;
  virtual Loaded load() = 0;
  virtual std::optional<std::string> save(const Saved& saved) = 0;
  virtual std::optional<std::string> remove() = 0;
};

struct Auth {
  std::string base_url;         // trailing "/" removed; empty: no service in this build
  std::string publishable_key;  // the service's public client key
  std::unique_ptr<AccountHttpClient> http;
  std::shared_ptr<SessionStore> store;
  // Held across the network request of a refresh, so two callers that find
  // the same token expiring refresh once. Account commands run on the
  // blocking pool, so a waiter never starves the worker threads.
  std::mutex session_mu;
  std::optional<Session> session;  // empty at start

  // The account this process deleted on the service last: the only one whose
  // local data the page may have forgotten.
  std::mutex deleted_mu;
  std::optional<std::string> deleted_account;
};

// "/" characters are removed from the end until the last one is another.
std::string trim_base_url(std::string url);

// The hosted authentication service's address and publishable key are build
// settings (VANTORELL_AUTH_URL / VANTORELL_AUTH_KEY in CMake), defined in the
// generated build_settings.cpp.
extern const char* const kAuthBaseUrl;
extern const char* const kAuthPublishableKey;
inline constexpr const char* kAuthBaseUrlEnv = "VANTORELL_AUTH_URL";
inline constexpr const char* kAuthKeyEnv = "VANTORELL_AUTH_KEY";

}  // namespace vantorell::account
