#pragma once
// Form encoding (application/x-www-form-urlencoded) of query values.
#include <optional>
#include <string>
#include <string_view>

namespace vantorell::account {

// Letters, digits and "*-._" stay; a space becomes "+"; every other byte %XX.
std::string form_encode(std::string_view text);
// "+" is a space, %XX a byte; each damaged UTF-8 sequence becomes U+FFFD.
std::string form_decode(std::string_view text);
// The value of the first pair of the query whose decoded name is `name`.
std::optional<std::string> parse_callback_query(std::string_view query, std::string_view name);

}  // namespace vantorell::account
