#pragma once
// Managed state of the account commands, created once at start. Nothing is
// read from the credential store when it is created.
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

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
  explicit AccountHttpClient(HttpClientSettings settings);
  const HttpClientSettings& settings() const { return settings_; }
  CURLSH* share() const { return share_.get(); }

 private:
  struct ShareFree {
    void operator()(CURLSH* s) const { curl_share_cleanup(s); }
  };
  HttpClientSettings settings_;
  std::unique_ptr<CURLSH, ShareFree> share_;
  std::mutex locks_[CURL_LOCK_DATA_LAST];
};

struct Auth {
  std::string base_url;         // trailing "/" removed
  std::string publishable_key;  // the service's public client key
  std::unique_ptr<AccountHttpClient> http;
  std::mutex session_mu;
  std::optional<Json> session;  // tokens and account, empty at start
};

// "/" characters are removed from the end until the last one is another.
std::string trim_base_url(std::string url);

// Build-time values of the hosted authentication service.
inline constexpr const char* kAuthBaseUrl = "https://auth.vantorell.com/";
inline constexpr const char* kAuthPublishableKey = "sb_publishable_vantorellJournalClientKey0000001";
inline constexpr const char* kAuthBaseUrlEnv = "VANTORELL_AUTH_URL";

}  // namespace vantorell::account
