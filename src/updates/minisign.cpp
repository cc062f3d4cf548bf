/*
 * Checks a package against a Minisign key and signature and gives the first reason for refusal, or
 * nullopt. The key and signature texts are decoded and split into lines, then their lengths,
 * algorithm and key id are checked before any bytes reach libsodium's verification. The package
 * signature is verified first, then the global signature over the comment, and last the version
 * that comment names.
 */
#include "updates/minisign.h"

#include "platform/base64.h"

#include <sodium.h>

#include <vector>

namespace vantorell::updates {

namespace {

std::optional<std::string> base64(std::string_view text) { return platform::base64::decode(text, " \t\r\n"); }

// The views point into the given text, which must outlive them unchanged. A final newline adds no
// empty line: "a\nb\n" gives two lines, while blank lines in between are kept.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

constexpr std::string_view kTrusted = "trusted comment: ";

// Compares whole tokens split at spaces or tabs, so "version:1.2.30" does not pass for 1.2.3.
bool names_version(std::string_view comment, std::string_view version) {
  const std::string want = "version:" + std::string(version);
  size_t i = 0;
  while (i < comment.size()) {
    const size_t end = comment.find_first_of(" \t", i);
    if (comment.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i) == want) return true;
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> verify_minisign(std::string_view key_b64, std::string_view signature,
                                           std::string_view package, std::string_view version) {
  // A repeated call returns 1, which is fine; just a negative value is a failure.
  if (sodium_init() < 0) return "the signature library could not start";
  const auto key_file = base64(key_b64);
  if (!key_file) return "the update public key is not valid Base64";
  const auto key_lines = lines_of(*key_file);
  const auto key = key_lines.size() >= 2 ? base64(key_lines[1]) : std::nullopt;
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of Ed25519 public key, which is why the key
  // starts at offset 10.
  if (!key || key->size() != 42 || key->substr(0, 2) != "Ed") return "the update public key is malformed";

  std::string sig_text(signature);
  if (!sig_text.starts_with("untrusted comment:"))
    if (auto decoded = base64(signature)) sig_text = *decoded;
  const auto lines = lines_of(sig_text);
  if (lines.size() < 4 || !lines[2].starts_with(kTrusted)) return "the signature is malformed";
  const auto sig = base64(lines[1]);
  const auto global = base64(lines[3]);
  // 74 bytes are 2 of algorithm, 8 of key id and a 64-byte signature. These length checks make the
  // fixed offsets below valid.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES) return "the signature is malformed";
  const std::string_view alg = std::string_view(*sig).substr(0, 2);
  if (alg != "Ed" && alg != "ED") return "the signature uses an unknown algorithm";
  if (sig->substr(2, 8) != key->substr(2, 8)) return "the package was signed with another key";
  const auto* pk = reinterpret_cast<const unsigned char*>(key->data() + 10);
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  // "ED" signs the BLAKE2b-512 digest of the file rather than the file.
  std::string message(package);
  if (alg == "ED") {
    unsigned char digest[64];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                       nullptr, 0);
    message.assign(reinterpret_cast<const char*>(digest), sizeof digest);
  }
  if (crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                  pk) != 0)
    return "the package signature does not verify";
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The global signature covers the 64 signature bytes followed by the comment without its prefix,
  // so a comment taken from another signature fails here.
  std::string global_message(reinterpret_cast<const char*>(sig_bytes), crypto_sign_BYTES);
  global_message += comment;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(global_message.data()), global_message.size(),
                                  pk) != 0)
    return "the signature's trusted comment does not verify";
  // Checked after the comment has verified, so a package properly signed for a different version
  // is still refused.
  if (!names_version(comment, version)) return "the signature does not name version " + std::string(version);
  return std::nullopt;
}

}  // namespace vantorell::updates
