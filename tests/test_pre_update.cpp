// The start-up backup before a new build migrates the journal: when it acts,
// the folder it writes and verifies, its names, pruning of older ones, the
// fallback copy in the data folder, and the one line printed when both fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "account/markers.h"
#include "backups/backups.h"
#include "backups/pre_update.h"
#include "db/migrations.h"
#include "support/db_support.h"
#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::testing;
using Kind = backups::PreUpdateBackupOutcome::Kind;

namespace {

const std::string kOwner = "11111111-2222-4333-8444-555555555555";
const std::string kOther = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
// 2026-12-14 09:05:30 UTC
constexpr int64_t kNow = 1797239130;

class PreUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    root = test_env().root / "pre-update";
    fs::remove_all(root);
    data = root / "data o'clock";
    backups = root / "Documents" / "Vantorell Test Backups";
    fs::create_directories(data);
  }
  void TearDown() override { fs::remove_all(root); }
  // A journal one schema version behind this build, with a row in it.
  void old_journal() {
    build_database_at(data / "vantorell.db", newest - 1);
    auto c = open_db(data / "vantorell.db");
    c->exec("INSERT INTO trades (opened_at, direction, entry) VALUES ('2026-03-02T10:00', 'BUY', 2000)");
  }
  backups::PreUpdateBackupOutcome run(const std::optional<std::string>& owner = std::nullopt, int64_t now = kNow) {
    return backups::pre_update_backup(data, backups, owner, newest, now);
  }
  // A pre-update folder as an earlier start left it, its database dated.
  fs::path earlier(const std::string& name, int hours_ago, const std::optional<std::string>& owner) {
    const fs::path f = backups / name;
    fs::create_directories(f);
    write_file(f / "vantorell.db", "db");
    if (owner) account::write_account_marker(f / ".account", *owner);
    fs::last_write_time(f / "vantorell.db", fs::file_time_type::clock::now() - std::chrono::hours(hours_ago));
    return f;
  }
  std::vector<std::string> folders() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(backups)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  const int64_t newest = db::newest_version(db::migrations());
  fs::path root, data, backups;
};

TEST(PreUpdateStamp, IsUtcToTheMinute) {
  EXPECT_EQ(backups::utc_stamp(kNow), "2026-12-14 0905");
  EXPECT_EQ(backups::utc_stamp(0), "1970-01-01 0000");
}

TEST_F(PreUpdate, NothingHappensWithoutAnOlderJournal) {
  EXPECT_EQ(run().kind, Kind::NotNeeded);  // no database
  write_file(data / "vantorell.db", "not a database");
  EXPECT_EQ(run().kind, Kind::NotNeeded);
  build_database_at(data / "vantorell.db", newest);
  EXPECT_EQ(run().kind, Kind::NotNeeded);
  EXPECT_FALSE(fs::exists(backups));
  EXPECT_FALSE(fs::exists(data / "pre-update-backup"));
}

TEST_F(PreUpdate, AnOlderJournalGetsAVerifiedBackupFolderBeforeItIsMigrated) {
  old_journal();
  write_file(data / "screenshots" / "2026" / "03" / "1.png", "image");
  auto out = run(kOwner);
  ASSERT_EQ(out.kind, Kind::FolderMade) << out.error;
  EXPECT_EQ(out.path, backups / "2026-12-14 0905 before update");
  EXPECT_EQ(read_file(out.path / ".account"), kOwner);
  EXPECT_EQ(read_file(out.path / "screenshots" / "2026" / "03" / "1.png"), "image");
  EXPECT_EQ(backups::schema_version(out.path / "vantorell.db"), newest - 1);
  EXPECT_EQ(scalar(*open_db(out.path / "vantorell.db"), "SELECT COUNT(*) FROM trades"), 1);
  EXPECT_FALSE(fs::exists(data / "pre-update-backup"));

  // A second start in the same minute numbers its folder; once the journal
  // has been migrated, nothing more is copied.
  EXPECT_EQ(run(kOwner).path, backups / "2026-12-14 0905 before update (2)");
  auto conn = open_db(data / "vantorell.db");
  run_migrations(*conn, db::migrations());
  EXPECT_EQ(run(kOwner).kind, Kind::NotNeeded);
  EXPECT_EQ(folders().size(), 2u);
}

TEST_F(PreUpdate, PruningKeepsTheThreeNewestOfThisOwnerAndNeverTheNewOne) {
  old_journal();
  // Four earlier folders of this owner, all dated after the one about to be
  // made (a clock set back): the new one must still survive.
  fs::create_directories(backups);
  earlier("2026-12-10 0800 before update", -1, kOwner);
  earlier("2026-12-11 0800 before update", -2, kOwner);
  earlier("2026-12-12 0800 before update (2)", -3, kOwner);
  earlier("2026-12-13 0800 before update", -4, kOwner);
  earlier("2026-01-01 0800 before update", 50, kOther);
  earlier("2026-01-02 0800 before update", 50, std::nullopt);
  earlier("2026-01-03 ordinary backup", 50, kOwner);
  fs::create_directories(backups / "2026-01-04 0800 before update");  // no database
  fs::last_write_time(data / "vantorell.db", fs::file_time_type::clock::now() - std::chrono::hours(10));

  auto out = run(kOwner);
  ASSERT_EQ(out.kind, Kind::FolderMade) << out.error;
  EXPECT_EQ(folders(), (std::vector<std::string>{
                           "2026-01-01 0800 before update", "2026-01-02 0800 before update",
                           "2026-01-03 ordinary backup", "2026-01-04 0800 before update",
                           "2026-12-12 0800 before update (2)", "2026-12-13 0800 before update",
                           "2026-12-14 0905 before update"}));
}

TEST_F(PreUpdate, UnclaimedDataPrunesOnlyUnmarkedFolders) {
  old_journal();
  fs::create_directories(backups);
  for (int i = 1; i <= 4; ++i) earlier("2026-12-0" + std::to_string(i) + " 0800 before update", 10 - i, std::nullopt);
  earlier("2026-11-01 0800 before update", 20, kOwner);
  auto out = run();
  ASSERT_EQ(out.kind, Kind::FolderMade) << out.error;
  EXPECT_FALSE(fs::exists(out.path / ".account"));
  EXPECT_EQ(folders(), (std::vector<std::string>{"2026-11-01 0800 before update", "2026-12-03 0800 before update",
                                                 "2026-12-04 0800 before update", "2026-12-14 0905 before update"}));
}

// A Documents "folder" that is a file fails the same way for any user.
TEST_F(PreUpdate, WithoutAUsableDocumentsFolderTheCopyGoesIntoTheDataFolder) {
  old_journal();
  write_file(backups.parent_path(), "a file where Documents should be");
  auto out = run(kOwner);
  ASSERT_EQ(out.kind, Kind::InternalCopyMade) << out.error;
  EXPECT_EQ(out.path, data / "pre-update-backup" / ("2026-12-14-0905-v" + std::to_string(newest - 1) + ".db"));
  EXPECT_EQ(backups::schema_version(out.path), newest - 1);
  EXPECT_EQ(scalar(*open_db(out.path), "SELECT COUNT(*) FROM trades"), 1);
}

TEST_F(PreUpdate, BothPlacesFailingGiveBothReasons) {
  old_journal();
  write_file(backups.parent_path(), "a file where Documents should be");
  write_file(data / "pre-update-backup", "a file where the fallback folder should be");
  auto out = run(kOwner);
  ASSERT_EQ(out.kind, Kind::Failed);
  EXPECT_EQ(out.error, "Not a directory (os error 20); Not a directory (os error 20)");
}

// At start-up, before the page can load the journal: an older journal is
// backed up first, and the load then migrates the live file only.
TEST(PreUpdateAtStart, AnOlderJournalIsBackedUpBeforeTheFirstLoadMigratesIt) {
  const int64_t newest = db::newest_version(db::migrations());
  const fs::path root = test_env().home / "Documents" / "Vantorell Test Backups";
  fs::remove_all(app_data());
  fs::remove_all(root);
  build_database_at(app_data() / "vantorell.db", newest - 1);
  {
    CoreProcess core;
    std::vector<fs::path> made;
    for (const auto& e : fs::directory_iterator(root)) made.push_back(e.path());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0].filename().string().ends_with(" before update")) << made[0];
    EXPECT_EQ(backups::schema_version(made[0] / "vantorell.db"), newest - 1);

    const std::string body = R"({"db":"sqlite:vantorell.db"})";
    const std::string reply = raw_http(core.port(), "POST /ipc/plugin%3Asql%7Cload HTTP/1.1\r\nHost: 127.0.0.1:" +
                                                        std::to_string(core.port()) + "\r\nX-Invoke-Key: " + core.key() +
                                                        "\r\nContent-Type: application/json\r\nContent-Length: " +
                                                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    ASSERT_EQ(http_status(reply), 200) << reply;
    EXPECT_EQ(backups::schema_version(app_data() / "vantorell.db"), newest);
    EXPECT_EQ(backups::schema_version(made[0] / "vantorell.db"), newest - 1);
  }
  // The next start finds the journal current and copies nothing.
  { CoreProcess again; }
  size_t folders = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(root)) ++folders;
  EXPECT_EQ(folders, 1u);
  fs::remove_all(root);
  fs::remove_all(app_data());
}

// A journal file that cannot be read as a database (not one at all, damaged
// after its header, or empty beside its logs): the start reads nothing out
// of it and leaves it and its log byte for byte as they were, and its
// shared-memory file in place (an index of the log, which the engine may
// write into whenever it reads).
TEST(PreUpdateAtStart, AJournalItCannotReadIsLeftAsItIs) {
  const std::string wal = "WAL: " + std::string(4000, 'w'), shm = std::string(32768, 's');
  const std::string header("SQLite format 3\0", 16);
  for (const std::string& db : {std::string(8192, 'x'), header + std::string(8176, 'x'), std::string()}) {
    SCOPED_TRACE(db.size());
    fs::remove_all(app_data());
    write_file(app_data() / "vantorell.db", db);
    write_file(app_data() / "vantorell.db-wal", wal);
    write_file(app_data() / "vantorell.db-shm", shm);
    { CoreProcess core; }
    EXPECT_EQ(file_bytes(app_data() / "vantorell.db"), db);
    EXPECT_EQ(fs::exists(app_data() / "vantorell.db-wal") ? file_bytes(app_data() / "vantorell.db-wal") : "", wal);
    EXPECT_EQ(fs::exists(app_data() / "vantorell.db-shm") ? fs::file_size(app_data() / "vantorell.db-shm") : 0, shm.size());
  }
  fs::remove_all(app_data());
}

}  // namespace
