#pragma once
// Percent-encoding (RFC 3986), one codec for every place that needs it: a
// path segment or query value the core sends, an asset path or call name it
// is sent, and the form-encoded sign-in callback.
#include <string>
#include <string_view>

namespace vantorell::platform::percent {

// Every byte but ASCII letters, digits and "-._~" as %XX (upper-case hex),
// so the text can stand as one path segment or one query value.
std::string encode(std::string_view bytes);

// application/x-www-form-urlencoded: letters, digits and "*-._" as they are,
// a space as "+", every other byte as %XX.
std::string encode_form(std::string_view bytes);

// Each %XX (either case) as its byte; a "%" not followed by two hex digits
// stays as it is. The result is bytes: callers that need text check it.
std::string decode(std::string_view text);

// The same, with "+" read as a space, as forms write it.
std::string decode_form(std::string_view text);

}  // namespace vantorell::platform::percent
