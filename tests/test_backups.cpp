// Backups and restore through the real router and the real journal file:
// folder naming, storage figures, listing and its account rule, a backup
// restored row for row with its screenshots, every refusal, backups crafted
// to abuse the restore, and restores cut short by a killed process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include <httplib.h>

#include "account/markers.h"
#include "backups/files.h"
#include "backups/pre_update.h"
#include "backups/restore.h"
#include "db/database.h"
#include "db/migrations.h"
#include "support/db_support.h"
#include "support/file_size_limit.h"
#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::testing;

namespace {

const std::string kKey = "sqlite:vantorell.db";
const std::string kOwner = "11111111-2222-4333-8444-555555555555";
const std::string kOther = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

fs::path backups_root() { return test_env().home / "Documents" / "Vantorell Test Backups"; }

class Backups : public ::testing::Test {
 protected:
  void SetUp() override {
    clean();
    fs::create_directories(app_data());
    t = make_app();
  }
  void TearDown() override {
    db::databases(t->app)->close_all();
    t.reset();
    clean();
  }
  static void clean() {
    fs::remove_all(app_data());
    fs::remove_all(backups_root());
  }

  CallResult load() { return call(*t, "plugin:sql|load", {{"db", kKey}}); }
  Json sql(const std::string& q, Json values = Json::array()) {
    auto r = call(*t, "plugin:sql|execute", {{"db", kKey}, {"query", q}, {"values", values}});
    EXPECT_TRUE(r.ok()) << q << ": " << r.value;
    return r.value;
  }
  Json rows(const std::string& q) {
    auto r = call(*t, "plugin:sql|select", {{"db", kKey}, {"query", q}, {"values", Json::array()}});
    EXPECT_TRUE(r.ok()) << q << ": " << r.value;
    return r.value;
  }
  // A screenshot file plus its row; returns the row id.
  int64_t add_screenshot(const std::string& stored, const std::string& bytes) {
    write_file(app_data() / "screenshots" / stored, bytes);
    return sql("INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ($1, '2026-03-02T10:00', 'H1')",
               {stored})[1]
        .get<int64_t>();
  }
  void add_trade(const std::string& opened, double entry) {
    sql("INSERT INTO trades (opened_at, direction, entry) VALUES ($1, 'BUY', $2)", {opened, entry});
  }
  // A backup as the settings page makes one: the folder, then the copy.
  fs::path make_backup(const std::string& stamp) {
    auto r = call(*t, "prepare_backup", {{"stamp", stamp}});
    EXPECT_TRUE(r.ok()) << r.value;
    const fs::path folder = r.value.get<std::string>();
    sql("VACUUM INTO $1", {(folder / "vantorell.db").string()});
    return folder;
  }
  Json live_snapshot() {
    auto conn = open_db(app_data() / "vantorell.db");
    return snapshot(*conn);
  }
  CallResult restore(const fs::path& folder) { return call(*t, "restore_backup", {{"folder", folder.string()}}); }
  // The replaced files are deleted behind the reply, under the restore lock:
  // a second restore, here of a missing folder, returns once they are gone.
  void wait_for_restores() { EXPECT_EQ(restore(backups_root() / "missing").value, "That backup no longer exists."); }

  std::unique_ptr<TestApp> t;
};

TEST(CopyDirRecursive, CopiesFilesAndFoldersButNoLinkAndReplacesSameNames) {
  const fs::path root = test_env().root / "copy-dir";
  fs::remove_all(root);
  write_file(root / "from" / "a.png", "A");
  write_file(root / "from" / "2026" / "03" / "b.jpg", "BB");
  write_file(root / "outside" / "secret", "S");
  fs::create_symlink(root / "outside", root / "from" / "linked-folder");
  fs::create_symlink(root / "outside" / "secret", root / "from" / "linked-file");
  write_file(root / "to" / "a.png", "old");
  write_file(root / "to" / "kept.txt", "K");

  EXPECT_EQ(backups::copy_dir_recursive(root / "from", root / "to"), 3u);
  EXPECT_EQ(files_below(root / "to"), (std::vector<std::string>{"2026/03/b.jpg", "a.png", "kept.txt"}));
  EXPECT_EQ(read_file(root / "to" / "a.png"), "A");
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "to" / "linked-folder")));
  // The size of a tree counts files and the link itself, never what it points to.
  EXPECT_EQ(backups::dir_size(root / "from"), 3u + (root / "outside").string().size() +
                                                   (root / "outside" / "secret").string().size());
  EXPECT_EQ(backups::dir_size(root / "missing"), 0u);
  fs::remove_all(root);
}

TEST_F(Backups, PrepareNamesTheFolderFromTheStamp) {
  struct Case {
    const char* stamp;
    const char* folder;  // nullptr: refused
  } cases[] = {
      {"2026-12-14 0930 before restore", "2026-12-14 0930 before restore"},
      {"a/b.c", "abc"},
      {"  café_1  ", "caf_1"},
      {": : :", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto r = call(*t, "prepare_backup", {{"stamp", c.stamp}});
    if (!c.folder) {
      EXPECT_EQ(r.value, "Invalid backup name.") << c.stamp;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.stamp << ": " << r.value;
    EXPECT_EQ(r.value, (backups_root() / c.folder).string());
  }
  // Taken names get " (2)", " (3)"; nothing unlabelled gets a marker, and no
  // screenshots folder is made from none.
  auto second = call(*t, "prepare_backup", {{"stamp", "a/b.c"}});
  auto third = call(*t, "prepare_backup", {{"stamp", "abc"}});
  EXPECT_EQ(second.value, (backups_root() / "abc (2)").string());
  EXPECT_EQ(third.value, (backups_root() / "abc (3)").string());
  EXPECT_FALSE(fs::exists(backups_root() / "abc" / ".account"));
  EXPECT_FALSE(fs::exists(backups_root() / "abc" / "screenshots"));
  auto wrong = call(*t, "prepare_backup", {{"stamp", 5}});
  EXPECT_EQ(wrong.value, "invalid args `stamp` for command `prepare_backup`: invalid type: integer `5`, expected a string");
}

TEST_F(Backups, PrepareCopiesScreenshotsAndTheOwner) {
  account::write_account_marker(app_data() / account::kOwnerMarker, kOwner);
  write_file(app_data() / "screenshots" / "2026" / "03" / "1.png", "png bytes");
  auto r = call(*t, "prepare_backup", {{"stamp", "2026-12-14 0930"}});
  ASSERT_TRUE(r.ok()) << r.value;
  const fs::path folder = r.value.get<std::string>();
  EXPECT_EQ(read_file(folder / ".account"), kOwner);
  EXPECT_EQ(read_file(folder / "screenshots" / "2026" / "03" / "1.png"), "png bytes");
  EXPECT_FALSE(fs::exists(folder / "vantorell.db"));
}

TEST_F(Backups, StorageInfoCountsTheDatabaseAndItsLogButNotSharedMemory) {
  write_file(app_data() / "vantorell.db", std::string(1000, 'd'));
  write_file(app_data() / "vantorell.db-wal", std::string(500, 'w'));
  write_file(app_data() / "vantorell.db-shm", std::string(32768, 's'));
  write_file(app_data() / "screenshots" / "2026" / "01" / "1.png", std::string(70, 'p'));
  write_file(app_data() / "screenshots" / "2.jpg", std::string(30, 'j'));
  auto r = call(*t, "storage_info");
  ASSERT_TRUE(r.ok()) << r.value;
  EXPECT_EQ(r.value.dump(), Json({{"dataDir", app_data().string()},
                                  {"screenshotsBytes", 100},
                                  {"databaseBytes", 1500},
                                  {"backupsDir", backups_root().string()}})
                                .dump());
}

TEST_F(Backups, ListShowsOnlyThisAccountsReadableBackupsNewestFirst) {
  EXPECT_EQ(call(*t, "list_backups").value, Json::array());  // no root yet
  ASSERT_TRUE(load().ok());
  add_trade("2026-03-02T10:00", 2000);
  const fs::path older = make_backup("older");
  const fs::path newer = make_backup("newer");
  // Same second for a third: it keeps the listing order after `newer`.
  fs::last_write_time(older / "vantorell.db", fs::file_time_type::clock::now() - std::chrono::hours(1));

  fs::create_directories(backups_root() / "only screenshots" / "screenshots");
  const fs::path no_history = backups_root() / "no history";
  {
    fs::create_directories(no_history);
    auto c = db::Connection::open(no_history / "vantorell.db", {.create = true});
    c->exec("CREATE TABLE trades (id INTEGER)");
  }
  const fs::path foreign = make_backup("foreign");
  account::write_account_marker(foreign / ".account", kOther);
  const fs::path future = make_backup("future");
  {
    auto c = open_db(future / "vantorell.db");
    c->exec("UPDATE _migrations SET version = 99 WHERE version = (SELECT MAX(version) FROM _migrations)");
  }
  fs::last_write_time(future / "vantorell.db", fs::file_time_type::clock::now() + std::chrono::hours(1));

  auto r = call(*t, "list_backups");
  ASSERT_TRUE(r.ok()) << r.value;
  std::vector<std::string> names;
  for (const auto& e : r.value) names.push_back(e["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"future", "newer", "older"}));
  const int64_t newest = db::newest_version(db::migrations());
  const Json& entry = r.value[1];
  EXPECT_EQ(entry["path"], newer.string());
  EXPECT_EQ(entry["version"], newest);
  EXPECT_EQ(entry["compatible"], true);
  EXPECT_EQ(entry["summary"].dump(), R"({"trades":1,"screenshots":0,"candles":0})");
  EXPECT_EQ(r.value[0]["version"], 99);
  EXPECT_EQ(r.value[0]["compatible"], false);
  std::vector<std::string> keys;
  for (auto it = entry.begin(); it != entry.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "createdAt", "version", "compatible", "summary"}));
}

// Folders crafted to hang or fool the listing: only a regular database file
// named directly counts, and `.account` is read as the small file it is,
// never through a link. The real backup beside them is still listed.
TEST_F(Backups, ListingOpensOnlyRegularFilesAndNeverWaits) {
  account::write_account_marker(app_data() / account::kOwnerMarker, kOwner);
  ASSERT_TRUE(load().ok());
  add_trade("2026-03-02T10:00", 2000);
  const fs::path good = make_backup("good");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> craft;
  };
  const Case cases[] = {
      {"pipe as database", [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / "vantorell.db").c_str(), 0644), 0); }},
      {"linked database",
       [&](const fs::path& f) { fs::create_symlink(good / "vantorell.db", f / "vantorell.db"); }},
      {"marker linked to the owner",
       [&](const fs::path& f) {
         fs::copy_file(good / "vantorell.db", f / "vantorell.db");
         fs::remove(f / ".account");
         fs::create_symlink(app_data() / account::kOwnerMarker, f / ".account");
       }},
      {"marker past its size",
       [&](const fs::path& f) {
         fs::copy_file(good / "vantorell.db", f / "vantorell.db");
         write_file(f / ".account", kOwner + std::string(2 << 20, ' '));
       }},
  };
  for (const auto& c : cases) {
    const fs::path folder = backups_root() / c.name;
    fs::create_directories(folder);
    account::write_account_marker(folder / ".account", kOwner);
    c.craft(folder);
  }
  auto r = call(*t, "list_backups");
  ASSERT_TRUE(r.ok()) << r.value;
  std::vector<std::string> names;
  for (const auto& e : r.value) names.push_back(e["name"]);
  EXPECT_EQ(names, std::vector<std::string>{"good"});
  // What is not listed cannot be restored either.
  for (const auto& c : cases) EXPECT_FALSE(restore(backups_root() / c.name).ok()) << c.name;
  EXPECT_EQ(restore(backups_root() / "marker linked to the owner").value,
            "That backup belongs to another account on this computer.");
}

TEST_F(Backups, RestoreBringsBackEveryRowAndScreenshotAndRemovesTheReplacedFiles) {
  account::write_account_marker(app_data() / account::kOwnerMarker, kOwner);
  ASSERT_TRUE(load().ok());
  const int64_t s1 = add_screenshot("2026/03/100.png", "first image");
  const int64_t s2 = add_screenshot("2026/03/200.JPG", "second image");
  add_trade("2026-03-02T10:00", 2010.5);
  add_trade("2026-03-03T11:00", 2020.5);
  sql("INSERT INTO trade_screenshots (trade_id, screenshot_id, kind) VALUES (1, $1, 'BEFORE')", {s1});
  sql("UPDATE settings SET value = 'EURUSD' WHERE key = 'symbol'");
  const fs::path backup = make_backup("2026-12-14 0930");
  const Json backed_up = live_snapshot();

  // The journal moves on: rows changed and removed, a new screenshot.
  sql("DELETE FROM trades WHERE id = 2");
  add_trade("2026-04-01T09:00", 1999.0);
  sql("UPDATE settings SET value = 'XAUUSD' WHERE key = 'symbol'");
  const int64_t s3 = add_screenshot("2026/04/300.png", "later image");
  (void)s3;

  auto r = restore(backup);
  ASSERT_TRUE(r.ok()) << r.value;
  EXPECT_EQ(r.value.dump(), R"({"trades":2,"screenshots":2,"candles":0})");
  wait_for_restores();

  Json now = live_snapshot();
  // Every table as backed up, the screenshot paths pointing at the copies.
  auto shots = now["screenshots"];
  ASSERT_EQ(shots.size(), 2u);
  const std::string staging = fs::path(shots[0]["file_path"].get<std::string>()).parent_path().string();
  EXPECT_TRUE(staging.starts_with("restored-")) << staging;
  EXPECT_EQ(shots[0]["file_path"], staging + "/" + std::to_string(s1) + ".png");
  EXPECT_EQ(shots[1]["file_path"], staging + "/" + std::to_string(s2) + ".JPG");
  EXPECT_EQ(read_file(app_data() / "screenshots" / shots[0]["file_path"].get<std::string>()), "first image");
  EXPECT_EQ(read_file(app_data() / "screenshots" / shots[1]["file_path"].get<std::string>()), "second image");
  for (auto* snap : {&now, const_cast<Json*>(&backed_up)})
    for (auto& row : (*snap)["screenshots"]) row.erase("file_path");
  EXPECT_EQ(now.dump(1), backed_up.dump(1));

  // The replaced journal's files are gone; nothing staged is left over.
  EXPECT_EQ(files_below(app_data() / "screenshots"),
            (std::vector<std::string>{staging + "/" + std::to_string(s1) + ".png",
                                      staging + "/" + std::to_string(s2) + ".JPG"}));
  for (const auto& e : fs::directory_iterator(app_data()))
    EXPECT_FALSE(e.path().filename().string().starts_with("restore-")) << e.path();

  // The backup's id counter carries on, not the replaced journal's.
  sql("INSERT INTO trades (opened_at, direction, entry) VALUES ('2026-05-01T09:00', 'SELL', 1)");
  EXPECT_EQ(rows("SELECT MAX(id) AS id FROM trades")[0]["id"], 3);
}

// Every folder below the screenshots folder that holds nothing.
std::vector<std::string> empty_folders_below(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_directory() && fs::is_empty(it->path())) out.push_back(fs::relative(it->path(), dir).string());
  return out;
}

// A restore takes away the folders the replaced screenshots leave empty (the
// month folders, an earlier restore's folder) and its own when the backup
// had no screenshots; a folder that still holds something stays.
TEST_F(Backups, ARestoreLeavesNoEmptyFolders) {
  ASSERT_TRUE(load().ok());
  const fs::path without_screenshots = make_backup("2026-12-14 0900");
  add_screenshot("2026/03/100.png", "march image");
  add_screenshot("2026/04/200.png", "april image");
  write_file(app_data() / "screenshots" / "2026" / "04" / "keep.txt", "the trader's own");
  const fs::path with_screenshots = make_backup("2026-12-14 0930");
  const fs::path shots = app_data() / "screenshots";

  for (const fs::path& backup : {with_screenshots, with_screenshots, without_screenshots}) {
    SCOPED_TRACE(backup.filename().string());
    auto r = restore(backup);
    ASSERT_TRUE(r.ok()) << r.value;
    wait_for_restores();
    EXPECT_EQ(empty_folders_below(shots), std::vector<std::string>{});
    EXPECT_EQ(read_file(shots / "2026" / "04" / "keep.txt"), "the trader's own");
  }
  EXPECT_EQ(files_below(shots), std::vector<std::string>{"2026/04/keep.txt"});
}

// The page writes a backup's database copy itself. When that fails part-way
// (here the file-size limit, as a full disk would) it leaves a partial
// database and its journal beside the screenshots copy; at the page's word
// the folder goes with all of it. A folder this run did not prepare is never
// removed at its word.
TEST_F(Backups, AFolderWhoseCopyFailedIsDiscardedWithEverythingInIt) {
  account::write_account_marker(app_data() / account::kOwnerMarker, kOwner);
  ASSERT_TRUE(load().ok());
  add_screenshot("2026/03/100.png", "image");
  sql("INSERT INTO settings (key, value) VALUES ('bulk', $1)", {std::string(size_t{2} << 20, 'x')});
  auto prepared = call(*t, "prepare_backup", {{"stamp", "2026-12-14 0930"}});
  ASSERT_TRUE(prepared.ok()) << prepared.value;
  const fs::path folder = prepared.value.get<std::string>();
  {
    FileSizeLimit limit(size_t{512} << 10);
    auto copy = call(*t, "plugin:sql|execute",
                     {{"db", kKey}, {"query", "VACUUM INTO $1"}, {"values", {(folder / "vantorell.db").string()}}});
    ASSERT_FALSE(copy.ok()) << "the copy was not cut short";
  }
  ASSERT_TRUE(fs::exists(folder / "vantorell.db")) << "no partial copy to remove";

  const fs::path hand_made = backups_root() / "2026-12-14 0931";
  write_file(hand_made / "screenshots" / "1.png", "kept");
  for (const fs::path& named : {hand_made, backups_root() / "2026-12-14 0932"}) {
    auto r = call(*t, "discard_backup", {{"folder", named.string()}});
    EXPECT_TRUE(r.ok() && r.value.is_null()) << r.value;
  }
  EXPECT_EQ(read_file(hand_made / "screenshots" / "1.png"), "kept");

  auto discarded = call(*t, "discard_backup", {{"folder", folder.string()}});
  EXPECT_TRUE(discarded.ok() && discarded.value.is_null()) << discarded.value;
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  // The name is free again, and the next backup is whole.
  const fs::path again = make_backup("2026-12-14 0930");
  EXPECT_EQ(again, folder);
  EXPECT_EQ(backups::schema_version(again / "vantorell.db"), db::newest_version(db::migrations()));
}

TEST_F(Backups, RestoreRefusals) {
  ASSERT_TRUE(load().ok());
  add_trade("2026-03-02T10:00", 2000);
  const fs::path good = make_backup("good");
  fs::create_directories(backups_root() / "nested");
  fs::rename(make_backup("deep"), backups_root() / "nested" / "deep");
  const fs::path foreign = make_backup("foreign");
  account::write_account_marker(foreign / ".account", kOther);
  const fs::path outside = test_env().root / "outside-backup";
  fs::remove_all(outside);
  fs::create_directories(outside);
  fs::copy_file(good / "vantorell.db", outside / "vantorell.db");
  const fs::path future = make_backup("future");
  {
    auto c = open_db(future / "vantorell.db");
    c->exec("UPDATE _migrations SET version = 99 WHERE version = (SELECT MAX(version) FROM _migrations)");
  }
  const fs::path empty = make_backup("empty");
  fs::remove(empty / "vantorell.db");
  { auto c = db::Connection::open(empty / "vantorell.db", {.create = true}); c->exec("CREATE TABLE x (y)"); }
  add_trade("2026-03-03T10:00", 2001);
  const Json before = live_snapshot();

  const std::string outside_root = "Only backups in Documents \u203a Vantorell Backups can be restored.";
  struct Case {
    fs::path folder;
    std::string error;
  } cases[] = {
      {backups_root() / "gone", "That backup no longer exists."},
      {backups_root() / "nested" / "deep", outside_root},
      {outside, outside_root},
      {"/", outside_root},
      {foreign, "That backup belongs to another account on this computer."},
      {future, "This backup was made by a newer version of Vantorell. Update the app first."},
      {empty, "This folder doesn't hold a Vantorell backup."},
  };
  for (const auto& c : cases) EXPECT_EQ(restore(c.folder).value, c.error) << c.folder;
  EXPECT_EQ(live_snapshot(), before);

  // The account rule both ways: a backup without a marker is foreign to an
  // owned journal, the same backup is fine for an unclaimed one.
  account::write_account_marker(app_data() / account::kOwnerMarker, kOwner);
  EXPECT_EQ(restore(good).value, "That backup belongs to another account on this computer.");
  fs::remove(app_data() / account::kOwnerMarker);
  // Given with a trailing separator and a "." component, it still resolves
  // to a direct child of the root.
  auto r = restore(fs::path(backups_root().string() + "/./good/"));
  ASSERT_TRUE(r.ok()) << r.value;
  EXPECT_EQ(r.value["trades"], 1);

  // Before the page has loaded the journal there is nothing to restore into.
  db::databases(t->app)->close_all();
  EXPECT_EQ(restore(good).value, "The database is not open yet.");
}

TEST_F(Backups, RestoreFromAnOlderSchemaMigratesTheStagedCopy) {
  const int64_t newest = db::newest_version(db::migrations());
  ASSERT_TRUE(load().ok());
  const fs::path folder = backups_root() / "old";
  fs::create_directories(folder);
  build_database_at(folder / "vantorell.db", newest - 1);
  {
    auto c = open_db(folder / "vantorell.db");
    c->exec("PRAGMA journal_mode = DELETE");
    c->exec("INSERT INTO trades (opened_at, direction, entry) VALUES ('2025-01-01T09:00', 'BUY', 1900)");
  }
  auto r = restore(folder);
  ASSERT_TRUE(r.ok()) << r.value;
  EXPECT_EQ(r.value["trades"], 1);
  EXPECT_EQ(rows("SELECT entry FROM trades")[0]["entry"], 1900.0);
  // The newest migration's tables exist and the live history is untouched.
  EXPECT_EQ(rows("SELECT MAX(version) AS v FROM _migrations WHERE success = 1")[0]["v"], newest);
}

// Objects a journal file carries beyond the schema (made by another program
// or brought in with a copied file; the page itself cannot make them) play
// no part in a restore: triggers do not act on the restored rows, an index
// of its own does not refuse them, and the restored journal holds exactly
// what the backup holds, in the schema's shape.
TEST_F(Backups, ObjectsBeyondTheSchemaDoNotActInsideARestore) {
  ASSERT_TRUE(load().ok());
  add_trade("2026-03-02T10:00", 2000);
  add_trade("2026-03-03T10:00", 2001);
  add_trade("2026-03-04T10:00", 2002);
  const fs::path backup = make_backup("five");
  const Json backed_up = live_snapshot();
  const std::string shape = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name";
  const Json schema = rows(shape);
  struct Case {
    const char* what;
    const char* plant;
  } cases[] = {
      {"trigger undoing each insert",
       "CREATE TRIGGER undo AFTER INSERT ON trades BEGIN DELETE FROM trades WHERE id = NEW.id; END"},
      {"trigger refusing each insert", "CREATE TRIGGER refuse BEFORE INSERT ON trades BEGIN SELECT RAISE(ABORT, 'no'); END"},
      {"trigger writing another table",
       "CREATE TRIGGER spill AFTER INSERT ON trades BEGIN INSERT INTO tags (name) VALUES (NEW.id); END"},
      {"unique index on a free column", "CREATE UNIQUE INDEX one_direction ON trades (direction)"},
      {"unique index under a schema index's name",
       "DROP INDEX idx_trades_opened_at; CREATE UNIQUE INDEX idx_trades_opened_at ON trades (direction)"},
      {"core index replaced", "DROP INDEX idx_trade_screenshots_screenshot; "
                              "CREATE UNIQUE INDEX idx_trade_screenshots_screenshot ON trades (entry, direction)"},
      {"view", "CREATE VIEW everything AS SELECT * FROM trades"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sql("DELETE FROM trades");
    open_beside_core(app_data() / "vantorell.db")->exec(c.plant);
    auto r = restore(backup);
    ASSERT_TRUE(r.ok()) << r.value;
    EXPECT_EQ(r.value["trades"], 3);
    EXPECT_EQ(live_snapshot(), backed_up);
    EXPECT_EQ(rows(shape), schema);
    // Later inserts are the journal's own again.
    sql("INSERT INTO trades (opened_at, direction, entry) VALUES ('2026-05-01T09:00', 'BUY', 7)");
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM trades WHERE entry = 7")[0]["n"], 1);
  }
}

// Back Up Now pressed while a restore is still deleting the files it
// replaced: files that go while the tree is copied are simply not copied.
TEST_F(Backups, ABackupWhileARestoreDeletesTheReplacedFilesSucceeds) {
  ASSERT_TRUE(load().ok());
  add_trade("2026-03-02T10:00", 2000);
  const fs::path backup = make_backup("before the images");
  constexpr int kFiles = 20;
  for (int i = 0; i < kFiles; ++i) write_file(app_data() / "screenshots" / "2026" / "03" / (std::to_string(i) + ".png"), "x");
  sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + std::to_string(kFiles) +
      ") INSERT INTO screenshots (file_path, chart_time, timeframe) SELECT '2026/03/' || i || '.png', "
      "'2026-03-02T10:00', 'H1' FROM n");

  // The deletion behind the restore's reply waits until the backup's copy
  // has listed the folder of the replaced files, and the copy goes on once
  // they are gone: every file it listed there has gone before it is read.
  const fs::path made = backups_root() / "while deleting";
  const fs::path replaced = app_data() / "screenshots" / "2026" / "03";
  std::promise<void> listed;
  auto deletion_may_start = listed.get_future().share();
  bool released = false;
  backups::set_phase_hook([&](std::string_view at) {
    if (at == "replaced") deletion_may_start.wait();
    if (at != "copying" || released || !fs::exists(made / "screenshots" / "2026" / "03")) return;
    released = true;
    listed.set_value();
    std::error_code ec;
    while (!fs::is_empty(replaced, ec) && !ec) std::this_thread::yield();
  });
  auto r = restore(backup);
  ASSERT_TRUE(r.ok()) << r.value;
  auto backed = call(*t, "prepare_backup", {{"stamp", "while deleting"}});
  // A backup that never reached the folder must not leave the deletion
  // waiting.
  if (!released) listed.set_value();
  wait_for_restores();
  backups::set_phase_hook({});
  ASSERT_TRUE(backed.ok()) << backed.value;
  EXPECT_EQ(backed.value, made.string());
  EXPECT_TRUE(fs::is_directory(made / "screenshots"));
  EXPECT_EQ(files_below(app_data() / "screenshots"), std::vector<std::string>{});
}

// A backup whose screenshots cannot be copied leaves no folder behind: one
// without its database would never be listed, pruned or removed.
TEST_F(Backups, ABackupThatFailsLeavesNoFolder) {
  const std::string stamp(200, 's');
  const fs::path from = app_data() / "screenshots", to = backups_root() / stamp / "screenshots";
  ASSERT_GT(to.string().size(), from.string().size() + 100);
  // A path the journal's side can hold and the backup's side cannot.
  size_t left = 4095 - (from.string().size() + 1 + std::string("/1.png").size());
  fs::path deep;
  while (left > 0) {
    const size_t part = std::min<size_t>(200, left - (deep.empty() ? 0 : 1));
    deep /= std::string(part, 'd');
    left = 4095 - (from.string().size() + 1 + std::string("/1.png").size()) - deep.string().size();
    if (left < 2) break;
  }
  ASSERT_GT((to / deep / "1.png").string().size(), 4095u);
  ASSERT_LE((from / deep / "1.png").string().size(), 4095u);
  write_file(from / deep / "1.png", "x");
  auto r = call(*t, "prepare_backup", {{"stamp", stamp}});
  EXPECT_EQ(r.value, "Could not copy screenshots: File name too long (os error 36)");
  EXPECT_FALSE(fs::exists(backups_root() / stamp));
  fs::remove_all(from);
}

// Backups made to abuse the restore: a view standing in for a table, a
// trigger that rewrites staged rows, a damaged file, and screenshot paths or
// links that lead out of the backup. Each is refused and the live journal,
// its screenshots and the backup stay as they were.
TEST_F(Backups, CraftedBackupsRestoreNothingAndChangeNothing) {
  ASSERT_TRUE(load().ok());
  add_screenshot("2026/03/1.png", "live image");
  add_trade("2026-03-02T10:00", 2000);
  const fs::path base = make_backup("base");
  const fs::path secret = test_env().root / "secret.png";
  write_file(secret, "not in the backup");
  // Elsewhere on the disk: a screenshots tree and a journal of their own,
  // each good enough to be restored if a link in the backup led there.
  const fs::path elsewhere = test_env().root / "elsewhere";
  fs::remove_all(elsewhere);
  write_file(elsewhere / "screenshots" / "2026" / "03" / "1.png", "not in the backup");
  fs::copy_file(base / "vantorell.db", elsewhere / "vantorell.db");
  open_db(elsewhere / "vantorell.db")->exec("UPDATE trades SET entry = 1");

  struct Case {
    const char* name;
    std::function<void(db::Connection&, const fs::path&)> craft;
    std::string error;
  };
  const std::string not_backup = "This folder doesn't hold a Vantorell backup.";
  const Case cases[] = {
      {"view named like a table",
       [](db::Connection& c, const fs::path&) {
         c.exec("DROP TABLE chat_messages; CREATE VIEW chat_messages AS SELECT 1 AS id, 1 AS conversation_id");
       },
       not_backup},
      {"trigger on staged rows",
       [](db::Connection& c, const fs::path&) {
         c.exec("CREATE TRIGGER trades AFTER UPDATE ON screenshots BEGIN "
                "UPDATE screenshots SET file_path = '../../secret.png'; END");
       },
       not_backup},
      {"path leaving the folder",
       [](db::Connection& c, const fs::path&) { c.exec("UPDATE screenshots SET file_path = '../x.png'"); },
       "Invalid screenshot path in backup."},
      {"absolute path",
       [](db::Connection& c, const fs::path&) { c.exec("UPDATE screenshots SET file_path = '/etc/passwd'"); },
       "Invalid screenshot path in backup."},
      {"link leading out",
       [&](db::Connection&, const fs::path& folder) {
         fs::remove(folder / "screenshots" / "2026" / "03" / "1.png");
         fs::create_symlink(secret, folder / "screenshots" / "2026" / "03" / "1.png");
       },
       "Screenshot is outside the backup folder."},
      {"linked screenshots folder",
       [&](db::Connection&, const fs::path& folder) {
         fs::remove_all(folder / "screenshots");
         fs::create_directory_symlink(elsewhere / "screenshots", folder / "screenshots");
       },
       "Screenshot is outside the backup folder."},
      {"linked database",
       [&](db::Connection&, const fs::path& folder) {
         fs::remove(folder / "vantorell.db");
         fs::create_symlink(elsewhere / "vantorell.db", folder / "vantorell.db");
       },
       not_backup},
      {"missing file",
       [](db::Connection&, const fs::path& folder) { fs::remove(folder / "screenshots" / "2026" / "03" / "1.png"); },
       "Could not read a backup screenshot: No such file or directory (os error 2)"},
      {"pipe as screenshot",
       [](db::Connection&, const fs::path& folder) {
         fs::remove(folder / "screenshots" / "2026" / "03" / "1.png");
         ASSERT_EQ(::mkfifo((folder / "screenshots" / "2026" / "03" / "1.png").c_str(), 0644), 0);
       },
       "Could not read a backup screenshot: not a regular file"},
  };
  const Json before = live_snapshot();
  const auto files_before = files_below(app_data() / "screenshots");
  for (const auto& c : cases) {
    const fs::path folder = backups_root() / c.name;
    backups::copy_dir_recursive(base, folder);
    {
      auto conn = db::Connection::open(folder / "vantorell.db");
      c.craft(*conn, folder);
    }
    const std::string backup_bytes = file_bytes(folder / "vantorell.db");
    SCOPED_TRACE(c.name);
    auto r = restore(folder);
    EXPECT_EQ(r.value, c.error) << c.name;
    EXPECT_EQ(live_snapshot(), before) << c.name;
    EXPECT_EQ(files_below(app_data() / "screenshots"), files_before) << c.name;
    EXPECT_EQ(file_bytes(folder / "vantorell.db"), backup_bytes) << c.name;
    for (const auto& e : fs::directory_iterator(app_data()))
      EXPECT_FALSE(e.path().filename().string().starts_with("restore-")) << c.name << ": " << e.path();
  }
  // A file that is no database at all.
  const fs::path junk = backups_root() / "junk";
  backups::copy_dir_recursive(base, junk);
  write_file(junk / "vantorell.db", std::string(8192, 'x'));
  EXPECT_EQ(restore(junk).value, not_backup);
  EXPECT_EQ(live_snapshot(), before);
}

// A restore whose process dies at each point between its phases: the next
// start leaves exactly one whole journal (the old one before the commit, the
// restored one after it), with the files it refers to and no leftovers.
TEST_F(Backups, ARestoreKilledBetweenPhasesIsFinishedOrUndoneAtTheNextStart) {
  ASSERT_TRUE(load().ok());
  add_screenshot("2026/03/1.png", "backed up image");
  add_trade("2026-03-02T10:00", 2000);
  const fs::path backup = make_backup("b");
  sql("DELETE FROM screenshots");
  fs::remove_all(app_data() / "screenshots");
  add_screenshot("2026/04/2.png", "live image");
  add_trade("2026-04-02T10:00", 2100);

  for (const std::string phase : {"starting", "staged", "committed"}) {
    SCOPED_TRACE(phase);
    const Json before = live_snapshot();
    // The child gets connections of its own: SQLite's file locks are not
    // shared across fork, so no connection of this process may cross it.
    db::databases(t->app)->close_all();
    const pid_t child = fork();
    if (child == 0) {
      auto pool = std::make_shared<db::Pool>(app_data() / "vantorell.db");
      backups::set_phase_hook([&](std::string_view at) {
        if (at == phase) ::_exit(0);  // the process ends here, nothing unwinds
      });
      try {
        backups::restore_worker(pool, app_data(), backup);
      } catch (...) {
      }
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Leftovers exist until the next start deals with them.
    bool journal_left = false;
    for (const auto& e : fs::directory_iterator(app_data()))
      journal_left |= e.path().filename().string().starts_with("restore-");
    EXPECT_TRUE(journal_left);

    backups::finish_interrupted_restores(app_data());
    Json after = live_snapshot();
    const auto files = files_below(app_data() / "screenshots");
    ASSERT_EQ(after["screenshots"].size(), 1u);
    const std::string stored = after["screenshots"][0]["file_path"];
    EXPECT_EQ(files, std::vector<std::string>{stored});
    if (phase != "committed") {
      EXPECT_EQ(after, before);
      EXPECT_EQ(read_file(app_data() / "screenshots" / stored), "live image");
    } else {
      EXPECT_EQ(after["trades"].size(), 1u);
      EXPECT_EQ(after["trades"][0]["entry"], 2000.0);
      EXPECT_EQ(read_file(app_data() / "screenshots" / stored), "backed up image");
    }
    for (const auto& e : fs::directory_iterator(app_data()))
      EXPECT_FALSE(e.path().filename().string().starts_with("restore-")) << e.path();
  }
}

// The page's calls to the program in browser mode, over loopback HTTP.
struct Page {
  explicit Page(const CoreProcess& core) : cli("127.0.0.1", core.port()), key(core.key()) {
    // A reply is waited for as long as it takes: what a test expects to end
    // ends by itself, and one that never comes fails the test.
    cli.set_read_timeout(std::chrono::minutes(3));
  }
  // Status and reply value; status 0 when no reply came.
  std::pair<int, Json> invoke(const std::string& name, const Json& args) {
    auto res = cli.Post("/ipc/" + name, {{"X-Invoke-Key", key}}, args.dump(), "application/json");
    return std::make_pair(res ? res->status : 0, res ? Json::parse(res->body) : Json());
  }
  int load() { return invoke("plugin%3Asql%7Cload", {{"db", kKey}}).first; }
  void exec(const std::string& q, Json values = Json::array()) {
    auto r = invoke("plugin%3Asql%7Cexecute", {{"db", kKey}, {"query", q}, {"values", values}});
    EXPECT_EQ(r.first, 200) << q << ": " << r.second;
  }
  // A backup as the settings page makes one.
  std::string backup(const std::string& stamp) {
    auto prepared = invoke("prepare_backup", {{"stamp", stamp}});
    EXPECT_EQ(prepared.first, 200) << prepared.second;
    const std::string folder = prepared.second.is_string() ? prepared.second.get<std::string>() : "";
    exec("VACUUM INTO $1", {folder + "/vantorell.db"});
    return folder;
  }
  httplib::Client cli;
  std::string key;
};

// The test program, killed by itself at a named moment of a restore or a
// pre-update backup (the test flavour's hook).
struct KillAt {
  explicit KillAt(const char* moment) { ::setenv("VANTORELL_TEST_KILL_AT", moment, 1); }
  ~KillAt() { ::unsetenv("VANTORELL_TEST_KILL_AT"); }
};

// A variable of the test program's environment for as long as this lives.
struct ScopedVar {
  ScopedVar(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedVar() { ::unsetenv(name_); }
  const char* name_;
};

const std::string kEndless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";

void fresh_folders() {
  fs::remove_all(app_data());
  fs::remove_all(backups_root());
  fs::create_directories(app_data());
}

// A view that never ends where the core expects one of the schema's tables,
// in a backup or in the journal itself (the page cannot make one; a file
// copied in or edited elsewhere can): listing, restore and the next start
// read only the real tables, so each answers and none waits on the view,
// even with the core's own time limit an hour away.
TEST(BackupsOverHttp, ALoopingViewNeverHoldsTheCore) {
  fresh_folders();
  ScopedVar limit("VANTORELL_SQL_CORE_TIME_LIMIT_MS", "3600000");
  std::optional<CoreProcess> core(std::in_place);
  std::optional<Page> page(std::in_place, *core);
  ASSERT_EQ(page->load(), 200);
  page->exec("INSERT INTO trades (opened_at, direction, entry) VALUES ('2026-03-02T10:00', 'BUY', 2000)");
  const fs::path good = page->backup("good");
  const fs::path looping = backups_root() / "looping";
  backups::copy_dir_recursive(good, looping);
  open_db(looping / "vantorell.db")
      ->exec("ALTER TABLE trades RENAME TO trades_real; CREATE VIEW trades AS " + kEndless + "SELECT x AS id FROM c");

  auto listed = page->invoke("list_backups", Json::object());
  ASSERT_EQ(listed.first, 200) << listed.second;
  std::map<std::string, Json> summaries;
  for (const auto& entry : listed.second) summaries[entry["name"]] = entry["summary"];
  EXPECT_EQ(summaries["good"], Json::parse(R"({"trades":1,"screenshots":0,"candles":0})"));
  EXPECT_EQ(summaries["looping"], Json::parse(R"({"trades":0,"screenshots":0,"candles":0})"));
  EXPECT_EQ(page->invoke("restore_backup", {{"folder", looping.string()}}).second,
            "This folder doesn't hold a Vantorell backup.");

  // The journal's screenshots a view that never ends once a setting says so.
  open_beside_core(app_data() / "vantorell.db")
      ->exec("INSERT INTO settings VALUES ('armed', '1'); ALTER TABLE screenshots RENAME TO screenshots_real; "
             "CREATE VIEW screenshots AS SELECT id, file_path FROM screenshots_real UNION ALL SELECT x, 'a.png' FROM "
             "(WITH RECURSIVE c(x) AS (SELECT 1 WHERE EXISTS(SELECT 1 FROM settings WHERE key = 'armed') UNION ALL "
             "SELECT x + 1 FROM c) SELECT x FROM c WHERE x < 0)");
  auto restored = page->invoke("restore_backup", {{"folder", good.string()}});
  EXPECT_EQ(restored.first, 400);
  EXPECT_EQ(restored.second, "the table screenshots is not one of the journal's own");

  // A restore a kill left behind is looked at by the next start over that
  // journal: the start completes and the journal opens.
  page.reset();
  core.reset();
  write_file(app_data() / "restore-x.journal", R"({"staging":"restored-x","old":["2026/03/1.png"]})");
  core.emplace();
  page.emplace(*core);
  EXPECT_EQ(page->load(), 200);
  page.reset();
  core.reset();
  fs::remove_all(backups_root());
}

// A UNIQUE index of its own in a journal file (on a column the schema
// leaves free) does not refuse a valid backup's rows: the restore puts the
// journal back in the schema's shape.
TEST(BackupsOverHttp, AnIndexBeyondTheSchemaDoesNotFailARestore) {
  fresh_folders();
  CoreProcess core;
  Page page(core);
  ASSERT_EQ(page.load(), 200);
  page.exec("INSERT INTO trades (opened_at, direction, entry) VALUES ('2026-03-02T10:00', 'BUY', 2000)");
  page.exec("INSERT INTO trades (opened_at, direction, entry) VALUES ('2026-03-03T10:00', 'BUY', 2001)");
  const std::string folder = page.backup("two buys");
  page.exec("DELETE FROM trades");
  open_beside_core(app_data() / "vantorell.db")->exec("CREATE UNIQUE INDEX one_direction ON trades (direction)");
  auto restored = page.invoke("restore_backup", {{"folder", folder}});
  ASSERT_EQ(restored.first, 200) << restored.second;
  EXPECT_EQ(restored.second["trades"], 2);
  auto left = page.invoke("plugin%3Asql%7Cselect", {{"db", kKey},
                                                     {"query", "SELECT count(*) AS n FROM sqlite_master WHERE name = 'one_direction'"},
                                                     {"values", Json::array()}});
  EXPECT_EQ(left.second, Json::parse(R"([{"n":0}])"));
  fs::remove_all(backups_root());
}

// A trader who used the program a while can still restore: a page's
// statement stopped at its time limit leaves nothing of its limit on the
// connection it ran on, so the restore's own statements there run in full.
TEST(BackupsOverHttp, ARestoreAfterPageStatementsWereStoppedRuns) {
  fresh_folders();
  ScopedVar limit("VANTORELL_SQL_TIME_LIMIT_MS", "300");
  CoreProcess core;
  Page page(core);
  ASSERT_EQ(page.load(), 200);
  page.exec(kEndless.substr(0, kEndless.size() - 2) + " WHERE x < 5000) INSERT INTO candles "
            "(symbol, timeframe, ts, open, high, low, close) SELECT 'XAUUSD', 'M5', x * 300, 1, 2, 0.5, 1.5 FROM c");
  const std::string folder = page.backup("candles");
  // Stopped statements on every connection of the pool at once.
  std::vector<std::future<std::pair<int, Json>>> stopped;
  for (size_t i = 0; i < db::Pool::kMaxConnections; ++i)
    stopped.push_back(std::async(std::launch::async, [&] {
      Page other(core);
      return other.invoke("plugin%3Asql%7Cselect",
                          {{"db", kKey}, {"query", kEndless + "SELECT count(*) AS n FROM c"}, {"values", Json::array()}});
    }));
  for (auto& f : stopped) EXPECT_EQ(f.get().second, Json(db::kStatementTooLong));
  auto restored = page.invoke("restore_backup", {{"folder", folder}});
  ASSERT_EQ(restored.first, 200) << restored.second;
  EXPECT_EQ(restored.second.dump(), R"({"trades":0,"screenshots":0,"candles":5000})");
  fs::remove_all(backups_root());
}

// Killed right after a restore replied, while the files of the journal it
// replaced were still to be deleted: the next start deletes them.
TEST(BackupsOverHttp, FilesARestoreReplacedGoAtTheNextStartAfterAKill) {
  fs::remove_all(app_data());
  fs::remove_all(backups_root());
  fs::create_directories(app_data());
  std::optional<CoreProcess> core;
  {
    KillAt kill("replaced");
    core.emplace();
  }
  Page page(*core);
  ASSERT_EQ(page.load(), 200);
  page.exec("INSERT INTO trades (opened_at, direction, entry) VALUES ('2026-03-02T10:00', 'BUY', 2000)");
  const std::string folder = page.backup("2026-12-14 0930");
  const fs::path replaced = app_data() / "screenshots" / "2026" / "04" / "1.png";
  write_file(replaced, "replaced image");
  page.exec("INSERT INTO screenshots (file_path, chart_time, timeframe) VALUES ('2026/04/1.png', '2026-04-02T10:00', 'H1')");
  page.invoke("restore_backup", {{"folder", folder}});  // the reply may or may not get out
  ASSERT_EQ(core->wait_exit(std::chrono::minutes(5)), -1) << "not killed";
  ASSERT_TRUE(fs::exists(replaced)) << "killed after the files were deleted";

  core.emplace();
  EXPECT_FALSE(fs::exists(replaced));
  Page next(*core);
  ASSERT_EQ(next.load(), 200);
  auto trades = next.invoke("plugin%3Asql%7Cselect",
                            {{"db", kKey}, {"query", "SELECT COUNT(*) AS n FROM trades"}, {"values", Json::array()}});
  EXPECT_EQ(trades.second[0]["n"], 1) << trades.second;
  core.reset();
  fs::remove_all(backups_root());
}

// Killed while the pre-update backup copied the screenshots: the next start
// removes the folder left without its database and makes a whole one; other
// folders that merely look alike stay.
TEST(BackupsOverHttp, AHalfMadePreUpdateFolderGoesAtTheNextStart) {
  const int64_t newest = db::newest_version(db::migrations());
  fs::remove_all(app_data());
  fs::remove_all(backups_root());
  build_database_at(app_data() / "vantorell.db", newest - 1);
  account::write_account_marker(app_data() / account::kOwnerMarker, kOwner);
  write_file(app_data() / "screenshots" / "2026" / "03" / "1.png", "image");
  // Alike but not ours to remove: another account's, a name of the
  // trader's own, and a link to a folder elsewhere.
  const fs::path others = backups_root() / "2026-01-01 0000 before update";
  write_file(others / "screenshots" / "1.png", "theirs");
  account::write_account_marker(others / ".account", kOther);
  write_file(backups_root() / "notes before update" / "screenshots" / "1.png", "mine");
  const fs::path elsewhere = test_env().root / "elsewhere-half";
  fs::remove_all(elsewhere);
  write_file(elsewhere / "screenshots" / "1.png", "elsewhere");
  fs::create_directory_symlink(elsewhere, backups_root() / "2026-01-02 0000 before update");

  // One a kill left even earlier, its marker not yet renamed into place.
  const fs::path earlier = backups_root() / "2026-01-03 0000 before update (2)";
  write_file(earlier / ".account.tmp", kOwner);
  // Named and marked as one, but holding a file of the trader's own.
  const fs::path with_notes = backups_root() / "2026-01-04 0000 before update";
  write_file(with_notes / "screenshots" / "1.png", "copied");
  write_file(with_notes / "notes.txt", "mine");
  account::write_account_marker(with_notes / ".account", kOwner);

  bool started = false;
  {
    KillAt kill("pre-update copying");
    try {
      CoreProcess core;
      started = true;
    } catch (const std::runtime_error&) {
      // Killed before it could listen.
    }
  }
  ASSERT_FALSE(started) << "the start was not killed while copying";
  auto half_made = [] {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(backups_root()))
      if (fs::exists(e.path() / "screenshots" / "2026") && !fs::exists(e.path() / "vantorell.db")) out.push_back(e.path());
    return out;
  };
  ASSERT_EQ(half_made().size(), 1u);

  // The next start (the journal is still older) makes a whole folder, which
  // may take the same name, and leaves no half-made one.
  { CoreProcess next; }
  EXPECT_EQ(half_made(), std::vector<fs::path>{});
  EXPECT_FALSE(fs::exists(earlier));
  std::vector<std::string> whole;
  for (const auto& e : fs::directory_iterator(backups_root()))
    if (fs::exists(fs::symlink_status(e.path() / "vantorell.db"))) whole.push_back(e.path().filename().string());
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].find(" (2)"), std::string::npos) << whole[0];
  EXPECT_EQ(read_file(others / "screenshots" / "1.png"), "theirs");
  EXPECT_EQ(read_file(backups_root() / "notes before update" / "screenshots" / "1.png"), "mine");
  EXPECT_EQ(read_file(with_notes / "notes.txt"), "mine");
  EXPECT_EQ(read_file(with_notes / "screenshots" / "1.png"), "copied");
  EXPECT_EQ(read_file(elsewhere / "screenshots" / "1.png"), "elsewhere");
  EXPECT_TRUE(fs::is_symlink(backups_root() / "2026-01-02 0000 before update"));
  fs::remove_all(elsewhere);
  fs::remove_all(backups_root());
  fs::remove_all(app_data());
}

// The page killed (or the program restarted) between making a backup's
// folder and writing its database copy: the next start removes the folder,
// recognised as strictly as a pre-update one. Folders that only look alike
// stay: a whole backup, another account's, one holding a file of the
// trader's own, one of a name of the trader's own.
TEST(BackupsOverHttp, ABackupFolderLeftWithoutItsCopyGoesAtTheNextStart) {
  fs::remove_all(app_data());
  fs::remove_all(backups_root());
  fs::create_directories(app_data());
  account::write_account_marker(app_data() / account::kOwnerMarker, kOwner);
  write_file(app_data() / "screenshots" / "2026" / "03" / "1.png", "image");
  std::vector<std::string> half_made, whole;
  {
    CoreProcess core;
    Page page(core);
    ASSERT_EQ(page.load(), 200);
    whole.push_back(page.backup("2026-12-14 0929"));
    for (const char* stamp : {"2026-12-14 0930", "2026-12-14 0930", "2026-12-14 0931 before restore"}) {
      auto prepared = page.invoke("prepare_backup", {{"stamp", stamp}});
      ASSERT_EQ(prepared.first, 200) << prepared.second;
      half_made.push_back(prepared.second.get<std::string>());
    }
  }  // killed here
  EXPECT_EQ(fs::path(half_made[1]).filename(), "2026-12-14 0930 (2)");
  const fs::path theirs = backups_root() / "2026-12-14 0932";
  write_file(theirs / "screenshots" / "1.png", "theirs");
  account::write_account_marker(theirs / ".account", kOther);
  const fs::path with_notes = backups_root() / "2026-12-14 0933";
  write_file(with_notes / "screenshots" / "1.png", "copied");
  write_file(with_notes / "notes.txt", "mine");
  const fs::path own_name = backups_root() / "Trip 2026";
  write_file(own_name / "screenshots" / "1.png", "mine");
  for (const auto& folder : half_made) ASSERT_TRUE(fs::exists(fs::path(folder) / "screenshots" / "2026" / "03" / "1.png"));

  { CoreProcess next; }
  for (const auto& folder : half_made) EXPECT_FALSE(fs::exists(fs::symlink_status(folder))) << folder;
  EXPECT_TRUE(fs::exists(fs::path(whole[0]) / "vantorell.db"));
  EXPECT_EQ(read_file(theirs / "screenshots" / "1.png"), "theirs");
  EXPECT_EQ(read_file(with_notes / "notes.txt"), "mine");
  EXPECT_EQ(read_file(own_name / "screenshots" / "1.png"), "mine");
  fs::remove_all(backups_root());
  fs::remove_all(app_data());
}

// The page's road: the program in browser mode, HTTP on loopback. Its start
// also clears what an interrupted restore left in the data folder.
TEST(BackupsOverHttp, StartClearsARestoreLeftBehindThenBackupAndRestoreWork) {
  fs::remove_all(app_data());
  fs::remove_all(backups_root());
  write_file(app_data() / "screenshots" / "restored-x" / "1.png", "staged, never committed");
  write_file(app_data() / "restore-x.db", "staging copy");
  write_file(app_data() / "restore-x.journal", R"({"staging":"restored-x","old":[]})");
  write_file(app_data() / "restore-y.journal.tmp", R"({"staging":"restored-y","old":[)");
  {
    auto c = db::Connection::open(app_data() / "vantorell.db", {.create = true});
    c->exec("CREATE TABLE screenshots (id INTEGER PRIMARY KEY, file_path TEXT)");
  }
  CoreProcess core;
  for (const char* left : {"restore-x.db", "restore-x.journal", "restore-y.journal.tmp", "screenshots/restored-x"})
    EXPECT_FALSE(fs::exists(app_data() / left)) << left;
  fs::remove_all(app_data());
  fs::create_directories(app_data());

  Page page(core);
  auto invoke = [&](const std::string& name, const Json& args) { return page.invoke(name, args); };
  auto exec = [&](const std::string& q, Json values) { page.exec(q, std::move(values)); };
  ASSERT_EQ(page.load(), 200);
  exec("INSERT INTO trades (opened_at, direction, entry) VALUES ('2026-03-02T10:00', 'BUY', 2000)", Json::array());
  auto prepared = invoke("prepare_backup", {{"stamp", "2026-12-14 0930"}});
  ASSERT_EQ(prepared.first, 200) << prepared.second;
  const std::string folder = prepared.second;
  exec("VACUUM INTO $1", {folder + "/vantorell.db"});
  exec("DELETE FROM trades", Json::array());
  auto listed = invoke("list_backups", Json::object());
  ASSERT_EQ(listed.first, 200);
  ASSERT_EQ(listed.second.size(), 1u);
  EXPECT_EQ(listed.second[0]["path"], folder);
  auto restored = invoke("restore_backup", {{"folder", folder}});
  ASSERT_EQ(restored.first, 200) << restored.second;
  EXPECT_EQ(restored.second.dump(), R"({"trades":1,"screenshots":0,"candles":0})");
  auto refused = invoke("restore_backup", {{"folder", "/tmp"}});
  EXPECT_EQ(refused.second, "Only backups in Documents \u203a Vantorell Backups can be restored.");
  fs::remove_all(backups_root());
}

}  // namespace
