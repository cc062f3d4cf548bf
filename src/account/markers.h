#pragma once
// Account markers: small text files that name the account a journal or a
// backup belongs to. The app data folder holds `account-owner` (whose journal
// it is) and `account-switch` (whose journal the next start must bring in);
// every backup folder holds `.account`. A marker is exactly the 36 characters
// of an account id. Every reader goes through one validity rule, so a damaged
// or foreign file is simply no marker rather than an error.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantorell::account {

inline constexpr const char* kOwnerMarker = "account-owner";
inline constexpr const char* kSwitchMarker = "account-switch";
inline constexpr const char* kBackupMarker = ".account";

// The validity rule on text already read: trimmed of white space, exactly 36
// characters, each a hexadecimal digit (either case) or "-". Not valid UTF-8
// counts as no marker.
std::optional<std::string> parse_account_marker(std::string_view text);

// A marker file read with the validity rule; missing or unreadable is none,
// and so is anything but a regular file or a file of more than 1 KiB.
std::optional<std::string> read_account_marker(const std::filesystem::path& file);
// The `.account` marker of a backup folder, the same way but never through
// a link.
std::optional<std::string> read_backup_account(const std::filesystem::path& folder);

// Writes the id with no line end, replacing the file (temporary name + rename,
// so a reader never meets half a marker). Throws std::filesystem_error.
void write_account_marker(const std::filesystem::path& file, std::string_view id);

}  // namespace vantorell::account
