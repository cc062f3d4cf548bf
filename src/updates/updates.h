#pragma once
// The update commands: the release check, opening a download page, the
// connectivity probe, and the in-app install. On Linux the install is the
// replacement of the program file itself: the signed package is the new
// program, written beside the old one and renamed over it in one step, after
// which the program starts again from the new file.
#include <filesystem>
#include <string>

#include "shell/command_args.h"
#include "updates/release.h"

namespace vantorell::updates {

// The manifest, or the error text the commands reply ("offline", "update
// server answered ...", or the reader's message).
struct ManifestOrError {
  Manifest manifest;
  std::string error;
};
ManifestOrError fetch_manifest();

shell::Outcome update_check(shell::Context&, const shell::Args&);
shell::Outcome update_open(shell::Context&, const shell::Args&);
shell::Outcome internet_reachable(shell::Context&, const shell::Args&);
shell::Outcome update_install(shell::Context&, const shell::Args&);

// Replaces `program` with `bytes` atomically (a file written and flushed
// beside it, then renamed over it); the previous program stays as
// "<program>.previous" until the new one has started. Throws
// std::filesystem::filesystem_error; on failure the program is untouched.
void replace_program(const std::filesystem::path& program, const std::string& bytes);

// Called at each start: the previous program is no longer needed once the
// new one runs, and partial copies of an install that was killed while
// writing are removed (only files of that naming, never through a link).
void clear_install_leftovers();

}  // namespace vantorell::updates
