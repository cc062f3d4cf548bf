/*
 * Encodes and decodes query text and looks up one parameter in a query string.
 */
#include "account/form_url.h"

#include "platform/percent.h"
#include "platform/utf8.h"

namespace vantorell::account {

std::string form_encode(std::string_view text) { return platform::percent::encode_form(text); }

std::string form_decode(std::string_view text) { return platform::utf8::lossy(platform::percent::decode_form(text)); }

std::optional<std::string> parse_callback_query(std::string_view query, std::string_view name) {
  size_t start = 0;
  // For the last piece end is query.size(), which puts start one past it and ends the loop.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      std::string key = form_decode(piece.substr(0, eq));
      // A bare "code" without "=" gives an empty string, while an absent name gives nullopt.
      if (key == name) return eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace vantorell::account
