#pragma once
// The client of the hosted authentication service: the one request step every
// account operation goes through, and the mapping of the service's error
// replies to the program's own error codes. It holds no state: the address,
// key and HTTP client live in `Auth`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_types.h"
#include "account/auth_state.h"

namespace vantorell::account {

enum class Method { Post, Put, Get };

struct AuthReply {
  long status = 0;
  Json body;  // null when the body was empty, cut off or not JSON
};

// One request to `<base>/<path>` with the key header and a JSON body (GET
// sends none). Fails with notConfigured (no address) or offline (no reply).
AuthResult<AuthReply> auth_request(const Auth& auth, const Json& body, std::string_view path, Method method,
                                   const std::optional<std::string>& bearer = std::nullopt);

// The error a non-2xx reply stands for.
AccountError error_of_reply(long status, const Json& body);

// auth_request, then a 2xx reply's JSON or the mapped error.
AuthResult<Json> map_auth_error(const Auth& auth, std::string_view path, const Json& body, bool use_put,
                                const std::optional<std::string>& bearer = std::nullopt);

// map_auth_error under "auth/v1/"; the endpoint may carry a query.
AuthResult<Json> auth_call(const Auth& auth, std::string_view endpoint, const Json& body, bool use_put = false,
                           const std::optional<std::string>& bearer = std::nullopt);

// Whether an address may carry passwords: https anywhere, plain http only to
// this computer's loopback interface (the local sign-in service).
bool auth_address_allowed(std::string_view base_url);

inline constexpr const char* kTermsVersion = "2026-11-16";

// The largest answer read from the sign-in service (a user, a session or an
// error are a few KiB); past it the call fails as a server fault.
inline constexpr uint64_t kMaxAuthReplyBytes = uint64_t{256} << 10;

}  // namespace vantorell::account
