#pragma once
// Serving stored screenshot files to the page, and nothing else.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantorell::shell {

// The canonical form of `requested` (an absolute path as the page sent it,
// already percent-decoded) when it names a regular file inside `root` at any
// depth. ".." segments, NUL bytes and symbolic links that lead outside are
// resolved before the scope is checked, so they cannot escape.
std::optional<std::filesystem::path> resolve_in_scope(const std::filesystem::path& root, const std::string& requested);

// Reads a file without following a final symbolic link.
std::optional<std::string> read_scoped_file(const std::filesystem::path& file);

}  // namespace vantorell::shell
