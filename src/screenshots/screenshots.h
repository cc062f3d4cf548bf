#pragma once
// The chart screenshot files: one tree under the app data folder's
// `screenshots` folder, YYYY/MM/N.EXT by chart month. The database keeps only
// each file's stored path (relative, "/"-separated); every native reader of a
// stored path goes through `screenshot_path`.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_args.h"

namespace vantorell::screenshots {

// A stored path resolved to its file, or the reason it was refused.
struct ResolvedPath {
  std::filesystem::path full;
  std::string error;  // empty when `full` is usable
  bool ok() const { return error.empty(); }
};

// Checks the form of a stored path (plain names only: no root, no drive or
// UNC prefix, no leading "." and no ".." anywhere) and joins it under the
// screenshots folder. It does not look at the disk.
ResolvedPath screenshot_path(const shell::App& app, std::string_view stored);

// The form check alone: the path's plain components, or empty when refused.
std::vector<std::string> plain_components(std::string_view stored);

// Raw-body command: the body is the image, headers `x-ext` and `x-month`.
shell::Outcome save_screenshot(shell::Context&, const shell::Args&);
// {path}: removes one stored file; a missing file counts as removed.
shell::Outcome delete_screenshot(shell::Context&, const shell::Args&);

// Removes every image: the whole screenshots folder, or, when that folder
// is a link to another disk, everything in the folder it leads to (the link
// stays). Links inside the tree are removed as links, never followed.
shell::Outcome erase_screenshot_files(shell::Context&, const shell::Args&);

// Removes what saves cut off mid-write left behind (hidden N.EXT.part files)
// anywhere in the tree; finished images and saves still running are kept.
void clean_partial_saves(const std::filesystem::path& screenshots_root);

}  // namespace vantorell::screenshots
