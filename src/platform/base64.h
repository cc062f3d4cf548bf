#pragma once
// Base64 (RFC 4648) through libsodium, one codec for every place that needs
// it: chart images sent to a provider, a pasted image handed to the page, the
// sign-in's code challenge and the update signature's key and lines.
#include <optional>
#include <string>
#include <string_view>

namespace vantorell::platform::base64 {

enum class Alphabet {
  standard,               // "+/" with "=" padding: data URLs, JSON bodies, signatures
  url_safe_no_padding,    // "-_" and no padding: what OAuth's code challenge asks for
};

std::string encode(std::string_view bytes, Alphabet alphabet = Alphabet::standard);

// The bytes of a standard Base64 text, skipping any character of `ignore`
// (line breaks in a key file, say); nothing when the text is not Base64.
std::optional<std::string> decode(std::string_view text, std::string_view ignore = {});

}  // namespace vantorell::platform::base64
