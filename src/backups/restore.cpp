#include "backups/restore.h"

#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <semaphore>
#include <set>
#include <thread>
#include <tuple>

#include "backups/files.h"
#include "db/migrations.h"
#include "platform/known_folders.h"
#include "platform/utf8.h"
#include "screenshots/screenshots.h"
#include "shell/app.h"
#include "shell/runtime.h"

namespace vantorell::backups {

namespace fs = std::filesystem;
using shell::Args;
using shell::Context;
using shell::Outcome;

namespace {

constexpr const char* kJournalSuffix = ".journal";
// The journal is written under this suffix and renamed into place, so a
// journal is never read half written.
constexpr const char* kUnfinishedSuffix = ".tmp";
constexpr const char* kOutsideBackup = "Screenshot is outside the backup folder.";


[[noreturn]] void fail(std::string text) { throw std::runtime_error(std::move(text)); }

std::string quoted_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}
std::string quoted_literal(std::string_view name) {
  std::string out = "'";
  for (char c : name) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string column_text(sqlite3_stmt* s, int column) {
  const auto* t = sqlite3_column_text(s, column);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// Text values of a query's first column, without the connection's statement
// cache: these statements name the attached staging schema, which is gone
// once the restore ends.
std::vector<std::string> texts(db::Connection& conn, const std::string& sql) {
  std::vector<std::string> out;
  conn.run_once(sql, {}, [&](sqlite3_stmt* s) { out.push_back(column_text(s, 0)); });
  return out;
}

// The screenshot paths of a journal, read from its own table only.
std::vector<std::string> screenshot_paths(db::Connection& conn) {
  std::vector<std::string> out;
  conn.read_own_table("screenshots", "SELECT file_path FROM main.screenshots",
                      [&](sqlite3_stmt* s) { out.push_back(column_text(s, 0)); }, db::core_time_limit());
  return out;
}

// Deletion as the worker does it: a missing file counts as done; anything
// else is retried for about two seconds (a viewer or scanner may hold the
// file for a moment), then left alone.
void remove_with_retry(const fs::path& p, bool tree) {
  for (int attempt = 0; attempt <= 20; ++attempt) {
    std::error_code ec;
    if (tree) fs::remove_all(p, ec);
    else fs::remove(p, ec);
    if (!ec || ec == std::errc::no_such_file_or_directory) return;
    if (attempt < 20) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void remove_database_files(const fs::path& db) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) remove_with_retry(fs::path(db.string() + suffix), false);
}

// A stored screenshot path under the screenshots folder, when its form is a
// plain relative path.
std::optional<fs::path> plain_screenshot(const fs::path& shots, std::string_view stored) {
  auto parts = screenshots::plain_components(stored);
  if (parts.empty()) return std::nullopt;
  fs::path p = shots;
  for (const auto& part : parts) p /= part;
  return p;
}

// The staged copy is thrown away on any failure, and a killed restore's copy
// is deleted at the next start, so it needs neither a rollback file on disk
// nor flushes: a flush here would also wait for the screenshot copies that
// are still being written back.
std::unique_ptr<db::Connection> open_staged(const fs::path& staging_db) {
  auto conn = open_backup_database(staging_db, false);
  conn->exec("PRAGMA synchronous = OFF");
  conn->exec("PRAGMA journal_mode = MEMORY");
  return conn;
}

int64_t newest_built_in() { return db::newest_version(db::migrations()); }

bool is_link(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Copies one file out of the backup, opened as the regular file it must be:
// a pipe or device there would otherwise hold the restore, and its lock, for
// good. The texts name a failure to open and a failure to copy.
void copy_out_of_backup(const fs::path& from, const fs::path& to, const std::string& unreadable,
                        const std::string& uncopied) {
  const OpenedFile source = open_regular_file(from);
  if (!source.ok()) fail(unreadable + source.error());
  try {
    copy_opened_file(source, to);
  } catch (const fs::filesystem_error& e) {
    fail(uncopied + platform::os_error_text(e.code()));
  }
}

// Phase 1: the backup's schema version, which this build must know.
int64_t check_version(const fs::path& backup_db) {
  // The backup's own database is read where it stands: a link (or a device
  // or pipe) in its place would restore, or hang on, a file from elsewhere.
  auto conn = open_backup_folder_database(backup_db);
  auto version = backup_schema_version(*conn);
  if (!version) fail(kNotABackup);
  conn.reset();
  if (newest_built_in() < *version) fail("This backup was made by a newer version of Vantorell. Update the app first.");
  return *version;
}

// The staged copy must be an intact database holding only what this
// program's schema makes: tables and indexes. A view or trigger could stand
// in for a table or rewrite rows while the staging copy is prepared.
void check_staged_copy(db::Connection& conn) {
  auto check = texts(conn, "PRAGMA quick_check");
  if (check.empty() || check.front() != "ok") fail(kNotABackup);
  auto extra = texts(conn, "SELECT name FROM sqlite_master WHERE type IN ('view', 'trigger')");
  if (!extra.empty()) fail(kNotABackup);
}

// Phase 3: bring the staged copy to this build's schema. The history table is
// not written: it is never copied into the live journal.
void migrate_staged(const fs::path& staging_db, int64_t version) {
  auto conn = open_staged(staging_db);
  check_staged_copy(*conn);
  for (const auto& m : db::migrations()) {
    if (m.version <= version || m.kind == db::MigrationKind::Down) continue;
    try {
      conn->exec(m.sql);
    } catch (const std::exception& e) {
      fail("Could not update the backup (" + m.description + "): " + e.what());
    }
  }
}

// Phase 4: the backup's screenshot files, copied under names made from their
// row ids, with the staged rows pointed at the copies.
void stage_screenshots(const fs::path& backup, const Staging& staging) {
  auto conn = open_staged(staging.database);
  std::vector<std::pair<int64_t, std::string>> rows;
  conn->read_own_table("screenshots", "SELECT id, file_path FROM main.screenshots",
                       [&](sqlite3_stmt* s) { rows.emplace_back(sqlite3_column_int64(s, 0), column_text(s, 1)); },
                       db::core_time_limit());
  std::error_code ec;
  fs::create_directories(staging.screenshots, ec);
  if (ec) fail(platform::os_error_text(ec));
  // One transaction for all rewrites: the staged copy is thrown away on any
  // failure, and a commit per row would cost a disk flush per screenshot.
  conn->exec("BEGIN");
  fs::path shots;
  for (const auto& [id, stored] : rows) {
    const auto parts = screenshots::plain_components(stored);
    if (parts.empty()) fail("Invalid screenshot path in backup.");
    // Resolved once, at the first row: a backup without screenshot rows
    // needs no screenshots folder.
    if (shots.empty()) {
      // Files are checked against the resolved screenshots folder, so that
      // folder must be the backup's own and not a link to one elsewhere.
      if (is_link(backup / kScreenshotsFolder)) fail(kOutsideBackup);
      shots = fs::canonical(backup / kScreenshotsFolder, ec);
      if (ec) fail(platform::os_error_text(ec));
    }
    fs::path joined = backup / kScreenshotsFolder;
    for (const auto& part : parts) joined /= part;
    const fs::path file = fs::canonical(joined, ec);
    if (ec) fail("Could not read a backup screenshot: " + platform::os_error_text(ec));
    // A link inside the backup that leads out of its screenshots folder is
    // refused: only components, not text prefixes, are compared.
    auto f = file.begin();
    for (auto s = shots.begin(); s != shots.end(); ++s, ++f)
      if (f == file.end() || *f != *s) fail(kOutsideBackup);
    const std::string& last = parts.back();
    const auto dot = last.rfind('.');
    std::string ext = "png";
    if (dot != std::string::npos && dot != 0 && platform::utf8::valid(last.substr(dot + 1))) ext = last.substr(dot + 1);
    const std::string name = std::to_string(id) + "." + ext;
    copy_out_of_backup(file, staging.screenshots / name, "Could not read a backup screenshot: ",
                       "Could not copy a backup screenshot: ");
    conn->run("UPDATE screenshots SET file_path = $1 WHERE id = $2", {staging.name + "/" + name, id});
  }
  conn->exec("COMMIT");
}

// Restores the defensive settings a pooled connection had before the staging
// copy was attached to it.
class DefensiveWhileAttached {
 public:
  explicit DefensiveWhileAttached(db::Connection& conn) : db_(conn.handle()) {
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive_);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted_);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  }
  ~DefensiveWhileAttached() {
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, defensive_, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, trusted_, nullptr);
  }

 private:
  sqlite3* db_;
  int defensive_ = 0, trusted_ = 1;
};

// An index, trigger or view of a schema: its type, name and text.
using SchemaObject = std::tuple<std::string, std::string, std::string>;

std::vector<SchemaObject> schema_objects(db::Connection& conn, const std::string& schema) {
  std::vector<SchemaObject> out;
  conn.run_once("SELECT type, name, sql FROM " + schema +
                    ".sqlite_master WHERE type IN ('index', 'trigger', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                {}, [&](sqlite3_stmt* s) { out.emplace_back(column_text(s, 0), column_text(s, 1), column_text(s, 2)); });
  return out;
}

// The indexes, triggers and views of the built-in schema, as its
// migrations and the load make them.
const std::set<SchemaObject>& built_in_objects() {
  static const auto objects = [] {
    auto conn = db::Connection::open(":memory:", {.create = true});
    db::run_migrations(*conn, db::migrations());
    db::add_read_indexes(*conn);
    const auto found = schema_objects(*conn, "main");
    return std::set<SchemaObject>(found.begin(), found.end());
  }();
  return objects;
}

// A journal file made elsewhere may carry indexes, triggers and views the
// schema does not have, and a pooled connection temporary ones. Left in
// place, a trigger would run inside the restore with the core's rights (it
// could drop or rewrite restored rows, or fail every restore), and an index
// of its own (a UNIQUE one on a column the schema leaves free) would refuse
// a valid backup's rows. The restored journal takes the schema's shape, so
// they go, inside the same transaction (a failed restore keeps them), and
// the schema's own are made again where one was replaced.
void drop_foreign_objects(db::Connection& conn) {
  static const std::map<std::string, std::string> kDrop = {
      {"index", "DROP INDEX IF EXISTS "}, {"trigger", "DROP TRIGGER IF EXISTS "}, {"view", "DROP VIEW IF EXISTS "}};
  std::set<std::string> kept;
  for (const auto& object : schema_objects(conn, "main")) {
    if (built_in_objects().count(object)) kept.insert(std::get<1>(object));
    else conn.exec(kDrop.at(std::get<0>(object)) + "main." + quoted_identifier(std::get<1>(object)));
  }
  for (const auto& object : schema_objects(conn, "temp"))
    conn.exec(kDrop.at(std::get<0>(object)) + "temp." + quoted_identifier(std::get<1>(object)));
  for (const auto& [type, name, sql] : built_in_objects()) {
    if (kept.count(name)) continue;
    try {
      conn.run_once(sql, {});
    } catch (const db::DbError&) {
      // Its table is not the schema's own here; the journal goes on without.
    }
  }
}

// Phase 5: every live table rewritten from the staged copy in one
// transaction; nothing of the live journal changes unless it commits.
RowCounts replace_live(const Staging& staging, const std::shared_ptr<db::Pool>& pool) {
  auto lease = pool->acquire();
  db::Connection& conn = *lease;
  DefensiveWhileAttached defensive(conn);
  conn.run("ATTACH DATABASE $1 AS restore", {staging.database.string()});
  std::string error;
  try {
    // IMMEDIATE: a deferred transaction would read the catalogue on a
    // snapshot that any commit of the page (the candle sync) makes stale,
    // and the first DELETE would then fail without waiting.
    conn.exec("BEGIN IMMEDIATE");
    conn.exec("PRAGMA defer_foreign_keys = ON");
    drop_foreign_objects(conn);
    const auto tables = texts(conn, "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name <> " +
                                        quoted_literal(db::kHistoryTable));
    for (const auto& t : tables) {
      conn.exec("DELETE FROM main." + quoted_identifier(t));
      // Column names come from the live side; the staged side counts only
      // when its catalogue lists the name as a real table.
      const auto columns = texts(conn, "SELECT m.name FROM pragma_table_info(" + quoted_literal(t) +
                                           ", 'main') m JOIN pragma_table_info(" + quoted_literal(t) +
                                           ", 'restore') r ON r.name = m.name WHERE EXISTS (SELECT 1 FROM "
                                           "restore.sqlite_master WHERE type = 'table' AND name = " +
                                           quoted_literal(t) + ")");
      if (columns.empty()) continue;
      std::string list;
      for (const auto& c : columns) list += (list.empty() ? "" : ", ") + quoted_identifier(c);
      conn.exec("INSERT INTO main." + quoted_identifier(t) + " (" + list + ") SELECT " + list + " FROM restore." +
                quoted_identifier(t));
    }
    conn.exec("DELETE FROM main.sqlite_sequence");
    conn.exec("INSERT INTO main.sqlite_sequence (name, seq) SELECT name, seq FROM restore.sqlite_sequence");
    conn.exec("COMMIT");
  } catch (const std::exception& e) {
    error = e.what();
    if (conn.in_transaction()) sqlite3_exec(conn.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  const bool detached = sqlite3_exec(conn.handle(), "DETACH DATABASE restore", nullptr, nullptr, nullptr) == SQLITE_OK;
  RowCounts counts;
  if (error.empty()) counts = row_counts(conn);
  // A connection that still has the staged copy attached must not be lent.
  if (!detached) lease.discard();
  if (!error.empty()) fail(error);
  return counts;
}

// The restore lock. A restore's turn ends on another thread than the one it
// began on (the removal behind the reply ends it), which a mutex does not
// allow and a semaphore does.
class RestoreTurn {
 public:
  RestoreTurn() { lock().acquire(); }
  ~RestoreTurn() { lock().release(); }
  RestoreTurn(const RestoreTurn&) = delete;
  RestoreTurn& operator=(const RestoreTurn&) = delete;

 private:
  static std::binary_semaphore& lock() {
    static std::binary_semaphore one(1);
    return one;
  }
};

fs::path journal_path(const fs::path& data_dir, const std::string& id) {
  return data_dir / ("restore-" + id + kJournalSuffix);
}

void write_journal(const fs::path& file, const Staging& staging, const std::vector<std::string>& old_paths) {
  Json j = Json::object();
  j["staging"] = staging.name;
  j["old"] = old_paths;
  const fs::path tmp = file.string() + kUnfinishedSuffix;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << j.dump(-1, ' ', false, Json::error_handler_t::replace);
    out.flush();
    if (!out) fail("Could not start the restore: " + platform::os_error_text(errno));
  }
  reached("starting");
  std::error_code ec;
  fs::rename(tmp, file, ec);
  if (ec) fail("Could not start the restore: " + platform::os_error_text(ec));
}

}  // namespace

Staging staging_for(const fs::path& data_dir, const std::string& id) {
  const std::string name = "restored-" + id;
  return {data_dir / ("restore-" + id + ".db"), data_dir / kScreenshotsFolder / name, name};
}

std::string new_restore_id() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("the system's random source failed");
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 15];
  }
  return out;
}

RowCounts restore_database(const fs::path& backup, const Staging& staging, const std::shared_ptr<db::Pool>& pool) {
  const int64_t version = check_version(backup / kBackupDatabase);
  std::error_code ec;
  fs::remove(staging.database, ec);
  copy_out_of_backup(backup / kBackupDatabase, staging.database, "Could not read the backup: ",
                     "Could not read the backup: ");
  migrate_staged(staging.database, version);
  stage_screenshots(backup, staging);
  reached("staged");
  return replace_live(staging, pool);
}

Restored restore_worker(const std::shared_ptr<db::Pool>& pool, const fs::path& data_dir, const fs::path& backup) {
  const std::string id = new_restore_id();
  const Staging staging = staging_for(data_dir, id);
  std::vector<std::string> old_paths;
  {
    auto lease = pool->acquire();
    old_paths = screenshot_paths(*lease);
  }
  const fs::path journal = journal_path(data_dir, id);
  write_journal(journal, staging, old_paths);
  RowCounts counts;
  try {
    counts = restore_database(backup, staging, pool);
  } catch (...) {
    remove_database_files(staging.database);
    remove_with_retry(staging.screenshots, true);
    remove_with_retry(journal, false);
    throw;
  }
  remove_database_files(staging.database);
  reached("committed");
  return {counts, {journal, data_dir / kScreenshotsFolder, std::move(old_paths), staging.screenshots}};
}

void Replaced::remove() const {
  reached("replaced");
  for (const auto& stored : old_paths)
    if (auto file = plain_screenshot(screenshots, stored)) {
      remove_with_retry(*file, false);
      remove_emptied_folders(screenshots, file->parent_path());
    }
  // A backup without screenshots leaves its folder empty.
  remove_emptied_folders(screenshots, staging);
  // Last: until the files are gone, the journal lets the next start finish
  // what a kill interrupted here.
  remove_with_retry(journal, false);
}

void finish_interrupted_restores(const fs::path& data_dir) {
  std::error_code ec;
  std::vector<fs::path> journals, unfinished;
  for (fs::directory_iterator it(data_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("restore-")) continue;
    if (name.ends_with(kJournalSuffix)) journals.push_back(it->path());
    else if (name.ends_with(std::string(kJournalSuffix) + kUnfinishedSuffix)) unfinished.push_back(it->path());
  }
  // A journal never renamed into place: its restore had staged nothing yet.
  for (const auto& file : unfinished) remove_with_retry(file, false);
  if (journals.empty()) return;

  // Whatever the live journal refers to stays; of the files a restore named,
  // everything else is what the restore would have removed.
  std::set<std::string> live;
  try {
    auto conn = db::open_existing(data_dir / db::kJournalFile, true);
    for (auto& p : screenshot_paths(*conn)) live.insert(std::move(p));
  } catch (const std::exception&) {
    return;  // without the live rows nothing can be told apart safely
  }
  const fs::path shots = data_dir / kScreenshotsFolder;
  for (const auto& journal : journals) {
    const std::string name = journal.filename().string();
    const std::string id = name.substr(8, name.size() - 8 - std::string(kJournalSuffix).size());
    Json j;
    try {
      std::ifstream in(journal, std::ios::binary);
      j = Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    } catch (const std::exception&) {
      j = Json::object();
    }
    const Staging staging = staging_for(data_dir, id);
    if (j.contains("old") && j["old"].is_array()) {
      for (const auto& v : j["old"]) {
        if (!v.is_string() || live.count(v.get<std::string>())) continue;
        if (auto file = plain_screenshot(shots, v.get<std::string>())) {
          remove_with_retry(*file, false);
          remove_emptied_folders(shots, file->parent_path());
        }
      }
    }
    const bool staging_in_use = std::any_of(live.begin(), live.end(), [&](const std::string& p) {
      return p.starts_with(staging.name + "/");
    });
    if (!staging_in_use && screenshots::plain_components(staging.name).size() == 1)
      remove_with_retry(staging.screenshots, true);
    remove_database_files(staging.database);
    remove_with_retry(journal, false);
  }
}

Outcome restore_backup(Context& ctx, const Args& args) {
  // One restore at a time; a second waits and then makes all its own checks.
  const auto turn = std::make_shared<RestoreTurn>();
  auto root = backups_dir();
  if (!root.ok()) return Outcome::failure(root.error);
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(root.path, ec);
  if (ec) return Outcome::failure(platform::os_error_text(ec));
  const fs::path folder = fs::canonical(fs::path(args.text(0)), ec);
  if (ec) return Outcome::failure("That backup no longer exists.");
  if (!folder.has_relative_path() || folder.parent_path() != canonical_root)
    return Outcome::failure("Only backups in Documents \u203a Vantorell Backups can be restored.");
  if (!belongs_to_owner(folder, read_owner_account(ctx.app)))
    return Outcome::failure("That backup belongs to another account on this computer.");
  auto data = ctx.app.app_data_dir();
  if (!data) return Outcome::failure("unknown path");
  std::shared_ptr<db::Pool> pool;
  {
    auto reader = db::journal(ctx.app);
    pool = reader.pool();
  }
  if (!pool) return Outcome::failure("The database is not open yet.");
  Restored restored;
  try {
    restored = restore_worker(pool, *data, folder);
  } catch (const std::exception& e) {
    return Outcome::failure(e.what());
  }
  // The replaced journal's files are garbage once the new one has committed,
  // and deleting a gigabyte of them can take longer than the whole restore,
  // so the reply goes out first. They go while the lock is still held (a
  // second restore waits for them), and the restore's journal stays until
  // they are gone, so a kill meanwhile is finished at the next start.
  shell::Runtime::get().spawn_blocking([turn, replaced = std::move(restored.replaced)] { replaced.remove(); });
  // Pages opened on the journal that was there before must not write into
  // this one.
  ctx.app.journal_replaced();
  return Outcome::success(summary_json(restored.counts));
}

}  // namespace vantorell::backups
