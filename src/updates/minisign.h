#pragma once
// Minisign signatures (Ed25519 with libsodium), as the release process signs
// update packages. The public key is given as the Base64 text of a Minisign
// public-key file; a signature as the Base64 text of a `.minisig` file (its
// raw text is accepted too). Both the signature over the package and the
// global signature over its trusted comment must verify, and the trusted
// comment must name the version the package was signed for as the token
// "version:<version>".
#include <optional>
#include <string>
#include <string_view>

namespace vantorell::updates {

// nullopt when the package verifies; else the reason.
std::optional<std::string> verify_minisign(std::string_view public_key_file_b64, std::string_view signature,
                                           std::string_view package, std::string_view version);

}  // namespace vantorell::updates
