/*
 * Moves a folder's journal items by renaming them one at a time, undoing the finished renames if
 * one fails. move_journal_data fixes the order and move_items does the work; source and target
 * must be on one file system.
 */
#include "account/journal_data.h"

#include <vector>

#include "platform/known_folders.h"

namespace vantorell::account {
namespace {

bool item_exists(const fs::path& p) {
  std::error_code ec;
  // The link itself is examined, so a dangling symlink still counts as present.
  auto st = fs::symlink_status(p, ec);
  return !ec && fs::exists(st);
}

std::string fs_error(const std::string& what, const fs::path& p, const std::error_code& ec) {
  return what + " " + p.string() + ": " + platform::os_error_text(ec);
}

}  // namespace

bool holds_journal_data(const fs::path& folder) {
  for (const char* item : kJournalItems)
    if (item_exists(folder / item)) return true;
  return false;
}

std::optional<std::string> move_journal_data(const fs::path& source, const fs::path& target) {
  // The companions and screenshots move before the database; together with
  // the roll-back a failure never leaves a database without its log.
  return move_items(source, target, {"vantorell.db-wal", "vantorell.db-shm", "screenshots", "vantorell.db"});
}

std::optional<std::string> move_items(const fs::path& source, const fs::path& target,
                                      std::initializer_list<const char*> items) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return fs_error("Could not create", target, ec);
  std::vector<const char*> moved;
  for (const char* item : items) {
    // Missing items are skipped; with none present the target folder is still created and the move
    // succeeds.
    if (!item_exists(source / item)) continue;
    fs::rename(source / item, target / item, ec);
    if (ec) {
      std::string error = fs_error("Could not move", source / item, ec);
      // Undone in reverse: if the database fails, screenshots, -shm and -wal go back in that
      // order. Errors here are dropped and the first one is returned.
      for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        std::error_code back;
        fs::rename(target / *it, source / *it, back);
      }
      return error;
    }
    moved.push_back(item);
  }
  return std::nullopt;
}

}  // namespace vantorell::account
