/*
 * Makes the random verifier of a browser sign-in and the challenge hashed from its exact text, so
 * the same verifier string must be kept until the code exchange.
 */
#include "account/pkce.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <stdexcept>
#include <string_view>

#include "platform/base64.h"

namespace vantorell::account {

std::string random_uuid_simple() {
  // A repeated call returns 1, which is no failure; only a negative result stops here.
  if (sodium_init() < 0) throw std::runtime_error("the random source is not available");
  std::array<unsigned char, 16> b{};
  randombytes_buf(b.data(), b.size());
  // Forcing these bits makes digit 13 a 4 and digit 17 one of 8, 9, a or b, leaving 122 random
  // bits.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string pkce_verifier() { return random_uuid_simple() + random_uuid_simple(); }

std::string pkce_challenge(const std::string& verifier) {
  std::array<unsigned char, 32> digest{};
  unsigned int len = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return platform::base64::encode(std::string_view(reinterpret_cast<const char*>(digest.data()), len),
                                  platform::base64::Alphabet::url_safe_no_padding);
}

}  // namespace vantorell::account
