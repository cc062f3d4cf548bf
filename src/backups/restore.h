#pragma once
// Restore of a backup folder into the running journal. The database file is
// never swapped: the backup's database is copied to a staging file, brought to
// this build's schema, its screenshots copied beside the live ones, and then
// every table of the live journal is rewritten from the attached staging copy
// in one transaction. Only after that commit are the replaced journal's
// screenshot files deleted, behind the reply.
//
// A restore writes a small journal (`restore-<id>.journal` in the app data
// folder) naming the files it may leave behind; when the process dies part
// way, the next start removes whatever the live database no longer refers to,
// which finishes a committed restore and undoes one that never committed.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backups/backups.h"
#include "shell/command_args.h"
#include "db/database.h"

namespace vantorell::backups {

// Where one restore stages its work.
struct Staging {
  std::filesystem::path database;     // <data>/restore-<id>.db
  std::filesystem::path screenshots;  // <data>/screenshots/restored-<id>
  std::string name;                   // restored-<id>
};
Staging staging_for(const std::filesystem::path& data_dir, const std::string& restore_id);

// A random version-4 UUID in lower-case text.
std::string new_restore_id();

// The database part of a restore (the backup folder has passed its checks).
// Throws std::runtime_error with the reply text; on failure the live journal
// is as it was.
RowCounts restore_database(const std::filesystem::path& backup, const Staging& staging,
                                    const std::shared_ptr<db::Pool>& pool);

// What a committed restore has left to do: delete the screenshot files of
// the journal it replaced, then its own journal.
struct Replaced {
  std::filesystem::path journal;
  std::filesystem::path screenshots;  // <data>/screenshots
  std::vector<std::string> old_paths;
  std::filesystem::path staging;      // the restored screenshots' folder
  void remove() const;
};

struct Restored {
  RowCounts counts;
  Replaced replaced;
};

// The whole blocking restore up to its commit: staging, the database part,
// clean-up of the staging files (all of it on failure). The replaced files
// are left to `Restored::replaced`.
Restored restore_worker(const std::shared_ptr<db::Pool>& pool, const std::filesystem::path& data_dir,
                        const std::filesystem::path& backup);

// Finishes or undoes restores that a killed process left behind. Called at
// start-up, before anything opens the journal.
void finish_interrupted_restores(const std::filesystem::path& data_dir);

// Command: {folder} -> RestoreSummary.
shell::Outcome restore_backup(shell::Context&, const shell::Args&);

}  // namespace vantorell::backups
