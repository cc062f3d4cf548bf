#pragma once
// Where MetaTrader 5 keeps its data on this computer: the terminals' MQL5
// folders and the common files folder through which the program and the
// bridge service exchange files. Found afresh on every call; nothing cached.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorell::mt5 {

namespace fs = std::filesystem;

struct TerminalFolders {
  std::vector<fs::path> terminals;  // MQL5 folders, ascending path order, no duplicates
  std::optional<fs::path> common;   // the first common files folder found
};

struct Discovery {
  TerminalFolders folders;
  std::optional<std::string> error;  // "unknown path" when there is no home folder
};

// Searches the chosen folder, the Wine prefixes under the home folder (the
// macOS application's and the default ~/.wine) and $APPDATA. Never fails for
// a missing or unreadable place; links are never followed.
Discovery find_terminals(const std::optional<std::string>& chosen);

// Real folders directly inside `folder`, in path order; empty when unreadable.
std::vector<fs::path> list_subfolders(const fs::path& folder);

// Exists as a directory (links followed) and is not itself a link.
bool is_real_folder(const fs::path& p);
// Exists (links followed) and is not a directory.
bool is_file(const fs::path& p);

// Component-wise byte order of paths; doubled and trailing separators make no
// difference.
bool path_less(const fs::path& a, const fs::path& b);
bool path_equal(const fs::path& a, const fs::path& b);

// 0..3: +2 when the root's common folder already holds a bridge status, +1
// when it holds a terminal.
unsigned terminal_rank(const fs::path& root);

}  // namespace vantorell::mt5
