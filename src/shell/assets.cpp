#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace vantorell::shell {
namespace {

const AssetEntry* find(std::string_view key) {
  std::string k = key.starts_with("/") ? std::string(key) : "/" + std::string(key);
  auto entries = asset_entries();
  auto it = std::lower_bound(entries.begin(), entries.end(), k,
                             [](const AssetEntry& e, const std::string& v) { return std::string_view(e.key) < v; });
  if (it == entries.end() || it->key != k || it->size == 0) return nullptr;
  return &*it;
}

}  // namespace

std::optional<std::string> asset_lookup(std::string_view key) {
  const AssetEntry* e = find(key);
  if (!e) return std::nullopt;
  // Unpacked per request into a buffer of its own; nothing is cached.
  std::string out(e->raw_size, '\0');
  size_t out_size = out.size();
  auto rc = BrotliDecoderDecompress(e->size, asset_blob() + e->offset, &out_size,
                                    reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  out.resize(out_size);
  return out;
}

std::optional<std::string_view> asset_packed(std::string_view key) {
  const AssetEntry* e = find(key);
  if (!e) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(asset_blob() + e->offset), e->size);
}

std::span<const char* const> document_script_hashes(std::string_view) { return {}; }

}  // namespace vantorell::shell
