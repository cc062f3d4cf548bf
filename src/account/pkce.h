#pragma once
// PKCE (RFC 7636): the verifier stays in this process and is sent only with
// the program's own code exchange, so a code caught on its way back from the
// browser is useless to anyone else.
#include <string>

namespace vantorell::account {

// A random version-4 UUID as 32 lower-case hex digits, from the system's
// cryptographic random source.
std::string random_uuid_simple();
// Two such UUIDs joined: 64 characters.
std::string pkce_verifier();
// Base64url without padding of SHA-256(verifier): 43 characters.
std::string pkce_challenge(const std::string& verifier);

}  // namespace vantorell::account
