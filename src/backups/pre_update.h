#pragma once
// The backup taken at start-up before a new build migrates the journal: once
// the interface has applied a newer migration the previous build can no
// longer open the file, so a verified copy must exist first. Normally a full
// backup folder ("<UTC stamp> before update") in the backups root, of which
// the three newest of the owner are kept; when that fails, a bare database
// copy in the app data folder's `pre-update-backup`.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vantorell::backups {

struct PreUpdateBackupOutcome {
  enum class Kind { NotNeeded, FolderMade, InternalCopyMade, Failed };
  Kind kind = Kind::NotNeeded;
  std::filesystem::path path;  // the folder or the internal copy
  std::string error;           // Failed: the text setup_app prints after its prefix
};

// Blocks until done; the caller (start-up) waits for it before the interface
// can open the journal.
PreUpdateBackupOutcome pre_update_backup(const std::filesystem::path& data_dir, const std::filesystem::path& backups_root,
                                         const std::optional<std::string>& owner, int64_t newest_version, int64_t now);

// The start-up step: resolves the backups root (skipped silently when there
// is none), the owner and the time, runs pre_update_backup and prints its
// failure on standard error.
void backup_before_update(const std::filesystem::path& data_dir);

// Removes the backup folders of this owner (pre-update or the page's) that a
// kill left without their database. Runs at each start, before the backup.
void remove_half_made_backups(const std::filesystem::path& backups_root, const std::optional<std::string>& owner);

// The stored schema version of a database file; none when it is missing,
// unreadable or has no migration history.
std::optional<int64_t> schema_version(const std::filesystem::path& file);

// "YYYY-MM-DD HHMM" in UTC.
std::string utc_stamp(int64_t now);

}  // namespace vantorell::backups
