#pragma once
// Backups of the journal: plain folders under Documents/<backups folder>,
// each holding `vantorell.db` (a whole-database copy), `screenshots` (a copy
// of the screenshots tree) and `.account` (the owner who made it). Listing,
// restore and the pre-update backup all read this one format.
//
// A backup may come from another computer, so every backup or staging
// database is opened here with SQLite's defensive settings: its schema can
// neither run unsafe functions nor write the catalogue.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/command_args.h"
#include "db/sqlite.h"

namespace vantorell::backups {

inline constexpr const char* kBackupDatabase = "vantorell.db";
inline constexpr const char* kScreenshotsFolder = "screenshots";
inline constexpr const char* kNotABackup = "This folder doesn't hold a Vantorell backup.";

// A root path, or the error text to reply with.
struct RootOrError {
  std::filesystem::path path;
  std::string error;
  bool ok() const { return error.empty(); }
};

// Documents joined with the flavour's backups folder name; "unknown path"
// when there is no Documents folder. Creates nothing.
RootOrError backups_dir();

// Whether `target` is where the page may write a backup's database copy: the
// database file, not there yet, of a real folder directly inside the
// backups root (the folder prepare_backup made for it).
bool is_new_backup_database(std::string_view target);

// The `account-owner` id of the app data folder, or none.
std::optional<std::string> read_owner_account(const shell::App& app);

// The account rule: a backup belongs to this journal when its `.account` id
// equals the journal's owner, no marker on both sides counting as equal.
bool belongs_to_owner(const std::filesystem::path& backup, const std::optional<std::string>& owner);

// "Could not copy screenshots: <error>"
std::string copy_error_text(const std::error_code& ec);

// Opens an existing backup or staging database (never created) with the
// journal's connection defaults plus the defensive settings. Throws DbError.
std::unique_ptr<db::Connection> open_backup_database(const std::filesystem::path& file, bool read_only);

// A backup folder's database, read where it stands: opened read-only only
// when a regular file is named directly (a link, pipe or device there is no
// backup and is never waited on), and only when the connection reads the
// file that was checked. Throws DbError, with kNotABackup for anything but
// such a file.
std::unique_ptr<db::Connection> open_backup_folder_database(const std::filesystem::path& file);

// Sets the defensive settings on any connection that reads a foreign file.
void make_defensive(db::Connection& conn);

// The schema version, or nullopt (the caller replies kNotABackup).
std::optional<int64_t> backup_schema_version(db::Connection& conn);

struct RowCounts {
  int64_t trades = 0, screenshots = 0, candles = 0;
};
// Rows of trades, screenshots and candles; a failing count is 0.
RowCounts row_counts(db::Connection& conn);
Json summary_json(const RowCounts& counts);

// Commands.
shell::Outcome storage_info(shell::Context&, const shell::Args&);
shell::Outcome prepare_backup(shell::Context&, const shell::Args&);
// Removes a folder prepare_backup made in this run, at the page's word that
// its database copy failed; any other folder is left as it is (null reply).
shell::Outcome discard_backup(shell::Context&, const shell::Args&);
shell::Outcome list_backups(shell::Context&, const shell::Args&);

// The folder name `prepare_backup` makes of a stamp: ASCII letters, digits,
// blank, "-" and "_" kept, trimmed; empty when nothing usable is left.
std::string backup_folder_name(std::string_view stamp);

// root/name, or root/"name (n)" for the first n = 2, 3, ... not yet taken.
std::filesystem::path free_folder_name(const std::filesystem::path& root, const std::string& name);

// Named moments at which a killed process leaves a restore or a pre-update
// backup half done: "starting" (the restore's journal written, not yet in
// place), "staged" (before the live transaction), "committed" (before the
// staging copy is deleted), "replaced" (the reply under way, the replaced
// files not yet deleted) and "pre-update copying" (a pre-update folder with
// its screenshots and without its database). The hook lets tests stop there.
void set_phase_hook(std::function<void(std::string_view)> hook);
void reached(std::string_view phase);

}  // namespace vantorell::backups
