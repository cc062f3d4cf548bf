#pragma once
// Hands links and folders to the desktop's default programs.
#include <filesystem>
#include <optional>
#include <string>

namespace vantorell::platform {

// Opens the address with the default program for its scheme. Returns the
// error text on failure. No shell is involved: the address travels as one
// argument to the handler the desktop chooses.
std::optional<std::string> open_url(const std::string& url);

// Shows the file selected in its folder (FileManager1 over D-Bus), falling
// back to opening the folder.
std::optional<std::string> reveal_item_in_dir(const std::filesystem::path& path);

}  // namespace vantorell::platform
