#pragma once
// The embedded interface: a sorted table of Brotli-packed files.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorell::shell {

struct AssetEntry {
  const char* key;  // "/index.html", "/assets/index-….js"
  std::size_t offset;
  std::size_t size;      // packed
  std::size_t raw_size;  // unpacked
};

// Provided by the generated index.
std::span<const AssetEntry> asset_entries();
std::span<const char* const> asset_script_hashes();
const unsigned char* asset_blob();

// One asset unpacked, kept for the life of the process; the key is normalised
// to begin with "/".
std::optional<std::string_view> asset_lookup(std::string_view key);

// One asset's stored (Brotli) bytes, for a client that unpacks them itself.
std::optional<std::string_view> asset_packed(std::string_view key);

// The inline-script hashes of one HTML document (none in this interface).
std::span<const char* const> document_script_hashes(std::string_view key);

}  // namespace vantorell::shell
