#pragma once
// The release manifest (`/releases/latest.json` on the product site) and the
// rules around it: strict reading, dotted-triple versions, the links the
// program agrees to open or download from, and whether a newer release can be
// installed from inside the program.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/json.h"

namespace vantorell::updates {

struct UpdatePackage {
  std::string url, signature;
};
struct Release {
  std::string version, date, url;
  std::optional<UpdatePackage> updater;
};
// Every platform's entry, read in full; `mine` is this build's, if present.
struct Manifest {
  std::optional<Release> mine;
};

// The Linux build installs a replacement program; its asset is the program.
inline constexpr std::string_view kPlatformKey = "linux-x64";

// The manifest address (a build constant; the test flavour may point it at a
// loopback stand-in) and the prefixes derived from it.
std::string manifest_url();
std::string download_prefix();
inline constexpr std::string_view kStorePrefix = "https://apps.microsoft.com/";

std::optional<std::string_view> expected_asset_name(std::string_view platform_key);

using Version = std::array<uint64_t, 3>;
std::optional<Version> parse_version(std::string_view text);

bool is_update_link(std::string_view link);
bool is_package_link(std::string_view link, std::string_view platform_key);

// Reads a manifest body; throws std::runtime_error with the reader's message
// (missing or repeated keys, wrong types, trailing text).
Manifest parse_manifest(std::string_view body, std::string_view platform_key = kPlatformKey);

struct UpdateInfo {
  std::string latest, date, url;
  bool install_in_app = false;
};
// No update (nullopt), a newer release, or an error text.
using Validation = std::variant<std::optional<UpdateInfo>, std::string>;
Validation validate_release(std::string_view running, const Manifest& manifest, std::string_view platform_key = kPlatformKey);

Json update_info_json(const std::optional<UpdateInfo>& info);

}  // namespace vantorell::updates
