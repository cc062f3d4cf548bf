#include "backups/backups.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

#include "account/markers.h"
#include "backups/files.h"
#include "db/database.h"
#include "db/migrations.h"
#include "platform/known_folders.h"
#include "platform/utf8.h"
#include "shell/app.h"
#include "shell/flavour.h"

namespace vantorell::backups {

namespace fs = std::filesystem;
using shell::Args;
using shell::Context;
using shell::Outcome;

namespace {

constexpr const char* kUnknownPath = "unknown path";

bool exists_no_follow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Folders prepare_backup made in this run whose database copy the page has
// not given up on. Only these may be discarded at the page's word: a made
// backup is never removed by a call that names it.
struct Prepared {
  std::mutex mu;
  std::set<std::string> folders;
};
Prepared& prepared() {
  static Prepared p;
  return p;
}

}  // namespace

namespace {
std::function<void(std::string_view)>& phase_hook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}
}  // namespace

void set_phase_hook(std::function<void(std::string_view)> hook) { phase_hook() = std::move(hook); }

void reached(std::string_view phase) {
  if (phase_hook()) phase_hook()(phase);
}

RootOrError backups_dir() {
  auto docs = platform::documents_dir();
  if (!docs) return {{}, kUnknownPath};
  return {*docs / std::string(shell::kFlavour.backups_folder), {}};
}

bool is_new_backup_database(std::string_view target) {
  const fs::path file{std::string(target)};
  if (!file.is_absolute() || file.filename() != kBackupDatabase) return false;
  const auto root = backups_dir();
  if (!root.ok()) return false;
  std::error_code ec;
  const fs::path folder = file.parent_path();
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return false;
  const fs::path real_folder = fs::canonical(folder, ec);
  if (ec) return false;
  const fs::path real_root = fs::canonical(root.path, ec);
  if (ec || real_folder.parent_path() != real_root) return false;
  // A link in the file's place would send the copy elsewhere.
  return fs::symlink_status(file, ec).type() == fs::file_type::not_found;
}

std::optional<std::string> read_owner_account(const shell::App& app) {
  auto data = app.app_data_dir();
  if (!data) return std::nullopt;
  return account::read_account_marker(*data / account::kOwnerMarker);
}

bool belongs_to_owner(const fs::path& backup, const std::optional<std::string>& owner) {
  return account::read_backup_account(backup) == owner;
}

std::string copy_error_text(const std::error_code& ec) {
  return "Could not copy screenshots: " + platform::os_error_text(ec);
}

void make_defensive(db::Connection& conn) {
  sqlite3_db_config(conn.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(conn.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
}

std::unique_ptr<db::Connection> open_backup_database(const fs::path& file, bool read_only) {
  auto conn = db::open_existing(file, read_only);
  make_defensive(*conn);
  return conn;
}

std::unique_ptr<db::Connection> open_backup_folder_database(const fs::path& file) {
  const OpenedFile checked = open_regular_file(file);
  if (checked.not_regular || checked.err == ELOOP) throw db::DbError(kNotABackup);
  // Missing or unreadable: the database engine says why in its own words.
  auto conn = open_backup_database(file, true);
  if (!checked.ok()) return conn;
  // The engine opens the file by its name again: what it opened must be the
  // file checked above, not one put in its place since.
  struct stat held {}, now {};
  if (::fstat(checked.fd.get(), &held) != 0 || ::lstat(file.c_str(), &now) != 0 || held.st_dev != now.st_dev ||
      held.st_ino != now.st_ino)
    throw db::DbError(kNotABackup);
  return conn;
}

std::optional<int64_t> backup_schema_version(db::Connection& conn) { return db::schema_version(conn); }

RowCounts row_counts(db::Connection& conn) {
  // Counted only where the table is the schema's own: a backup, or a
  // journal made elsewhere, may hold a view by its name that never ends.
  auto count = [&](const char* table) -> int64_t {
    int64_t n = 0;
    try {
      conn.read_own_table(table, std::string("SELECT count(*) FROM main.") + table,
                          [&](sqlite3_stmt* s) { n = sqlite3_column_int64(s, 0); }, db::core_time_limit(), {"count"});
    } catch (const std::exception&) {
      return 0;
    }
    return n;
  };
  return {count("trades"), count("screenshots"), count("candles")};
}

Json summary_json(const RowCounts& c) {
  Json j = Json::object();
  j["trades"] = c.trades;
  j["screenshots"] = c.screenshots;
  j["candles"] = c.candles;
  return j;
}

std::string backup_folder_name(std::string_view stamp) {
  std::string kept;
  for (char ch : stamp) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_')
      kept.push_back(ch);
  }
  const auto first = kept.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return kept.substr(first, kept.find_last_not_of(' ') - first + 1);
}

fs::path free_folder_name(const fs::path& root, const std::string& name) {
  fs::path candidate = root / name;
  for (uint64_t n = 2; exists_no_follow(candidate); ++n) candidate = root / (name + " (" + std::to_string(n) + ")");
  return candidate;
}

Outcome storage_info(Context& ctx, const Args&) {
  auto data = ctx.app.app_data_dir();
  if (!data) return Outcome::failure(kUnknownPath);
  std::error_code ec;
  uint64_t db_bytes = fs::file_size(*data / db::kJournalFile, ec);
  if (ec) db_bytes = 0;
  if (auto wal = fs::file_size(*data / (std::string(db::kJournalFile) + "-wal"), ec); !ec) db_bytes += wal;
  auto root = backups_dir();
  if (!root.ok()) return Outcome::failure(root.error);
  Json j = Json::object();
  j["dataDir"] = platform::utf8::path_text(*data);
  j["screenshotsBytes"] = dir_size(*data / kScreenshotsFolder);
  j["databaseBytes"] = db_bytes;
  j["backupsDir"] = platform::utf8::path_text(root.path);
  return Outcome::success(std::move(j));
}

Outcome prepare_backup(Context& ctx, const Args& args) {
  const std::string name = backup_folder_name(args.text(0));
  if (name.empty()) return Outcome::failure("Invalid backup name.");
  auto root = backups_dir();
  if (!root.ok()) return Outcome::failure(root.error);
  const fs::path folder = free_folder_name(root.path, name);
  auto data = ctx.app.app_data_dir();
  if (!data) return Outcome::failure(kUnknownPath);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Outcome::failure("Could not create " + folder.string() + ": " + platform::os_error_text(ec));
  // A folder without its database is never listed, pruned or restored: one
  // left by a failure here would only lie in Documents for good.
  auto give_up = [&](std::string text) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return Outcome::failure(std::move(text));
  };
  if (auto owner = account::read_account_marker(*data / account::kOwnerMarker)) {
    try {
      account::write_account_marker(folder / account::kBackupMarker, *owner);
    } catch (const fs::filesystem_error& e) {
      return give_up("Could not label the backup: " + platform::os_error_text(e.code()));
    }
  }
  const fs::path shots = *data / kScreenshotsFolder;
  if (fs::exists(shots, ec)) {
    try {
      copy_dir_recursive(shots, folder / kScreenshotsFolder);
    } catch (const fs::filesystem_error& e) {
      return give_up(copy_error_text(e.code()));
    }
  }
  const std::string made = platform::utf8::path_text(folder);
  {
    std::lock_guard lock(prepared().mu);
    prepared().folders.insert(made);
  }
  return Outcome::success(made);
}

Outcome discard_backup(Context&, const Args& args) {
  const std::string folder = args.text(0);
  {
    std::lock_guard lock(prepared().mu);
    if (prepared().folders.erase(folder) == 0) return Outcome::success(nullptr);
  }
  // The page's copy failed part-way (a full disk): the partial database, its
  // journal and the screenshots copy go with the folder, which no listing,
  // pruning or restore would ever take away. A link put in the folder's
  // place is left alone; remove_all takes links inside it away as links.
  const fs::path path{folder};
  std::error_code ec;
  if (is_real_folder(path)) fs::remove_all(path, ec);
  if (ec) return Outcome::failure("Could not remove " + folder + ": " + platform::os_error_text(ec));
  return Outcome::success(nullptr);
}

Outcome list_backups(Context& ctx, const Args&) {
  auto root = backups_dir();
  if (!root.ok()) return Outcome::failure(root.error);
  std::error_code ec;
  fs::directory_iterator it(root.path, ec);
  if (ec) return Outcome::success(Json::array());
  const auto owner = read_owner_account(ctx.app);
  const int64_t newest = db::newest_version(db::migrations());

  struct Entry {
    uint64_t created;
    Json json;
  };
  std::vector<Entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path folder = it->path();
    if (!belongs_to_owner(folder, owner)) continue;
    struct stat st {};
    const fs::path file = folder / kBackupDatabase;
    if (::stat(file.c_str(), &st) != 0) continue;
    std::unique_ptr<db::Connection> conn;
    try {
      conn = open_backup_folder_database(file);
    } catch (const std::exception&) {
      continue;
    }
    auto version = backup_schema_version(*conn);
    if (!version) continue;
    const uint64_t created = st.st_mtim.tv_sec < 0 ? 0 : static_cast<uint64_t>(st.st_mtim.tv_sec);
    Json j = Json::object();
    j["path"] = platform::utf8::path_text(folder);
    j["name"] = platform::utf8::path_text(folder.filename());
    j["createdAt"] = created;
    j["version"] = *version;
    j["compatible"] = newest >= *version;
    j["summary"] = summary_json(row_counts(*conn));
    entries.push_back({created, std::move(j)});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.created > b.created; });
  Json out = Json::array();
  for (auto& e : entries) out.push_back(std::move(e.json));
  return Outcome::success(std::move(out));
}

}  // namespace vantorell::backups
