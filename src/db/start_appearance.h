#pragma once
// Reading the look the interface starts in from the journal, for the hosts
// to put on the entry page before its first frame.
#include <filesystem>
#include <optional>

#include "shell/start_appearance.h"

namespace vantorell::db {

// The stored theme and zoom of the journal file. A journal that does not
// exist yet starts with the defaults; one that exists but cannot be read now
// (locked, damaged, not yet set up, its settings replaced by something other
// than the schema's table, or too slow to read) gives nothing, so the page is
// always served. A stored value outside the choices counts as no choice, as
// in the interface. The read never changes the file or the logs beside it.
std::optional<shell::StartAppearance> read_start_appearance(const std::filesystem::path& journal);

}  // namespace vantorell::db
