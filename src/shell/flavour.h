#pragma once
// The build flavour: which journal this program is. The production and test
// programs differ only in this one linked-in constant, so tests can never
// open a trader's real data folder. Start-up links in one definition per
// program (src/startup/flavour_*.cpp); everything else reads it as a plain
// value.
#include <string_view>

namespace vantorell::shell {

struct Flavour {
  std::string_view name;        // "production", "test" or "development"
  std::string_view identifier;  // names the app data folder and the credential service
  std::string_view backups_folder;
  // The identifier an earlier release used for its data folder; its journal
  // moves into this one at start-up.
  std::string_view old_identifier;
};

extern const Flavour kFlavour;

// Build-time endpoints. The test flavour alone lets an environment variable
// replace them, so tests can point them at loopback stand-ins.
std::string_view endpoint(std::string_view env_name, std::string_view built_in);

// Where releases are announced and the key their signatures verify with.
inline constexpr std::string_view kReleasesUrl = "https://vantorell.com/releases/latest.json";
inline constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNUE3QjBFRjBBQjc5NTJDNwpSV1RIVW5tcjhBNTdXcmhzV2RrYXl4MlNqUm1FQ2Y1K0lyaHpqM3pMWlNPbGF5emtZaXFZK3dEYwo=";

}  // namespace vantorell::shell
