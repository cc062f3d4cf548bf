#include "platform/base64.h"

#include <sodium.h>

#include <stdexcept>

namespace vantorell::platform::base64 {

namespace {

void start_library() {
  // Idempotent and thread-safe; the codec itself needs no random source, but
  // libsodium asks for it before any of its calls.
  if (sodium_init() < 0) throw std::runtime_error("the encoding library could not start");
}

int variant(Alphabet alphabet) {
  return alphabet == Alphabet::standard ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_URLSAFE_NO_PADDING;
}

}  // namespace

std::string encode(std::string_view bytes, Alphabet alphabet) {
  start_library();
  const int v = variant(alphabet);
  // The length libsodium gives counts the closing NUL it writes.
  std::string out(sodium_base64_encoded_len(bytes.size(), v), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), v);
  out.resize(out.size() - 1);
  return out;
}

std::optional<std::string> decode(std::string_view text, std::string_view ignore) {
  start_library();
  std::string out(text.size() / 4 * 3 + 3, '\0');
  const std::string skip(ignore);
  size_t len = 0;
  // Without an end pointer libsodium refuses any text it cannot read whole.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        skip.empty() ? nullptr : skip.c_str(), &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace vantorell::platform::base64
