#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <mutex>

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

std::optional<std::string_view> asset_lookup(std::string_view key) {
  const AssetEntry* e = find(key);
  if (!e) return std::nullopt;
  // Unpacking the main script costs far more than sending it, so each asset is
  // unpacked once, by whichever request needs it first, and kept: one slot per
  // table entry, so the memory can never pass the unpacked table.
  struct Slot {
    std::once_flag once;
    std::string bytes;
    bool ok = false;
  };
  static const std::unique_ptr<Slot[]> slots(new Slot[asset_entries().size()]);
  Slot& slot = slots[static_cast<std::size_t>(e - asset_entries().data())];
  std::call_once(slot.once, [&] {
    std::string out(e->raw_size, '\0');
    size_t out_size = out.size();
    auto rc = BrotliDecoderDecompress(e->size, asset_blob() + e->offset, &out_size,
                                      reinterpret_cast<uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS) return;
    out.resize(out_size);
    slot.bytes = std::move(out);
    slot.ok = true;
  });
  if (!slot.ok) return std::nullopt;
  return std::string_view(slot.bytes);
}

std::optional<std::string_view> asset_packed(std::string_view key) {
  const AssetEntry* e = find(key);
  if (!e) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(asset_blob() + e->offset), e->size);
}

std::span<const char* const> document_script_hashes(std::string_view) { return {}; }

}  // namespace vantorell::shell
