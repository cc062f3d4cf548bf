#pragma once
// Folder helpers shared by backup making, the pre-update backup and restore.
// Neither ever follows a symbolic link: a backup tree copied to another
// computer must not carry (or chase) links out of the folder it describes.
#include <cstdint>
#include <filesystem>

namespace vantorell::backups {

// Copies the tree `from` into `to` (created with its parents when missing),
// replacing files of the same name and skipping symbolic links. Returns the
// bytes copied; the first failure throws std::filesystem::filesystem_error and
// leaves what was copied so far.
uint64_t copy_dir_recursive(const std::filesystem::path& from, const std::filesystem::path& to);

// Total size of every file below `dir`, as the listing reports it (no file is
// opened, a link counts with its own size); 0 when the folder cannot be read.
uint64_t dir_size(const std::filesystem::path& dir);

}  // namespace vantorell::backups
