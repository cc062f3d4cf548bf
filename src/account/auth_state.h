#pragma once
// Managed state of the account commands, created once at start. Nothing is
// read from the credential store when it is created.
#include <mutex>
#include <optional>
#include <string>

#include "shell/json.h"

namespace vantorell::account {

struct HttpClientSettings {
  long request_timeout_ms = 10'000;
  long connect_timeout_ms = 5'000;
};

struct Auth {
  std::string base_url;         // trailing "/" removed
  std::string publishable_key;  // the service's public client key
  HttpClientSettings client;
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
