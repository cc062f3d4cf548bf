#pragma once
// The bridge service the program carries and its installation into every
// terminal found: the carried bytes, where they go, whether a terminal holds
// exactly them, and the atomic write shared with the exchange files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mt5/discovery.h"
#include "shell/json.h"

namespace vantorell::mt5 {

// The carried service file, byte for byte, and the name it is installed under
// (VantorellBridge.ex5 when a compiled image is carried, else the source).
std::string_view bridge_image();
std::string_view bridge_file_name();

// MQL5/Services/Vantorell/<bridge file name> inside a terminal.
fs::path bridge_path(const fs::path& mql5);

// The file at the bridge path is readable and equals the carried bytes.
bool bridge_is_installed(const fs::path& mql5);

// {common, terminals, installed, bridge} with paths as display text; bridge
// is the carried file's name.
Json terminal_install_states(const TerminalFolders& folders);

// Writes `bytes` to a temporary file beside `path` (its extension replaced
// by "tmp"), then renames it over `path`, creating missing folders first.
// Returns the file-system error's text on failure.
std::optional<std::string> write_atomically(const fs::path& path, std::string_view bytes);

}  // namespace vantorell::mt5
