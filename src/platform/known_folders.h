#pragma once
// Known folders of the desktop (XDG).
#include <filesystem>
#include <optional>

namespace vantorell::platform {

// $XDG_DATA_HOME, or ~/.local/share.
std::optional<std::filesystem::path> data_home();
// The XDG Documents and Downloads folders, or ~/Documents and ~/Downloads.
std::optional<std::filesystem::path> documents_dir();
std::optional<std::filesystem::path> downloads_dir();
std::optional<std::filesystem::path> home_dir();

// "<system message> (os error N)", the form every file-system error takes.
std::string os_error_text(int err);
std::string os_error_text(const std::error_code& ec);

}  // namespace vantorell::platform
