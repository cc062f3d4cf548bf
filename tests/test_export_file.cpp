// Saving an export into Downloads through the real router: which names
// survive cleaning, numbered names when a name is taken, and that nothing
// already there is replaced or written through.
#include <gtest/gtest.h>

#include "support/file_size_limit.h"
#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::testing;

namespace {

// Calls export_file through the router and then looks at the disk, because the reply alone does
// not show what was written. SetUp gives each test an empty Downloads folder under the test home,
// save makes the call, and saved_name checks the reply and returns the name finally used. Tests
// that take the folder away or put a file in its place can do so because SetUp builds it again for
// the next one.
class ExportFile : public ::testing::Test {
 protected:
  void SetUp() override {
    t = make_app();
    downloads = test_env().home / "Downloads";
    // Files left by an earlier test would count as taken names and shift the numbers these tests
    // expect. This also removes a plain file standing at that path.
    fs::remove_all(downloads);
    fs::create_directories(downloads);
  }
  CallResult save(const std::string& name, const std::string& contents = "a,b\r\n") {
    return call(*t, "export_file", {{"fileName", name}, {"contents", contents}});
  }
  // The saved file's name, checking it sits directly in Downloads.
  std::string saved_name(const CallResult& r) {
    // ASSERT can't be used in a function that returns a value, so after a failure the code goes on
    // and treats the error text as a path.
    EXPECT_TRUE(r.ok()) << r.value;
    fs::path p = r.value.get<std::string>();
    EXPECT_EQ(p.parent_path(), downloads);
    return p.filename().string();
  }
  std::unique_ptr<TestApp> t;
  fs::path downloads;
};

TEST_F(ExportFile, OnlyAPlainNameSurvivesCleaning) {
  // Slashes, backslashes, colons, blanks and letters outside ASCII are dropped, then dots at the
  // front. So "../../../etc/cron.d/job.csv" first becomes "......etccron.djob.csv" and then
  // "etccron.djob.csv". Dots further in, hyphens, underscores and upper case stay.
  const struct {
    const char* asked;
    const char* saved;
  } cases[] = {
      {"vantorell-journal-xauusd-2026-03-02.csv", "vantorell-journal-xauusd-2026-03-02.csv"},
      {"../../../etc/cron.d/job.csv", "etccron.djob.csv"},
      {"..\\..\\Windows\\x.csv", "Windowsx.csv"},
      {"/abs/path.csv", "abspath.csv"},
      {"my journal é ü.csv", "myjournal.csv"},
      {"C:report_1.CSV", "Creport_1.CSV"},
      {"...hidden", "hidden"},
  };
  for (const auto& c : cases) {
    // The contents repeat the name asked for, so reading the file back shows that it came from
    // this very call.
    auto r = save(c.asked, std::string("from ") + c.asked);
    EXPECT_EQ(saved_name(r), c.saved) << c.asked;
    EXPECT_EQ(read_file(downloads / c.saved), std::string("from ") + c.asked);
  }
  // Nothing escaped the folder.
  EXPECT_FALSE(fs::exists(test_env().home / "etc"));
  EXPECT_FALSE(fs::exists(fs::path("/abs")));
}

TEST_F(ExportFile, ANameWithNothingUsableIsRefused) {
  // Each of these is empty once cleaned, and the command then refuses instead of making up a name.
  for (const char* name : {"", "../..//./", "...", "日本語", " \t "}) {
    auto r = save(name);
    EXPECT_EQ(r.status, 400) << name;
    EXPECT_EQ(r.value, "Invalid file name.") << name;
  }
  EXPECT_TRUE(fs::is_empty(downloads));
}

TEST_F(ExportFile, ATakenNameGetsTheNextFreeNumberAndTheOldFileStays) {
  // Numbering starts at 2, so with the plain name and (2) both taken the next free one is (3).
  write_file(downloads / "journal.csv", "first");
  write_file(downloads / "journal (2).csv", "second");
  EXPECT_EQ(saved_name(save("journal.csv", "third")), "journal (3).csv");
  EXPECT_EQ(read_file(downloads / "journal.csv"), "first");
  EXPECT_EQ(read_file(downloads / "journal (2).csv"), "second");
  EXPECT_EQ(read_file(downloads / "journal (3).csv"), "third");

  // The number goes before the last dot, or at the very end without one.
  write_file(downloads / "a.b.csv", "x");
  EXPECT_EQ(saved_name(save("a.b.csv")), "a.b (2).csv");
  write_file(downloads / "notes", "x");
  EXPECT_EQ(saved_name(save("notes")), "notes (2)");
}

TEST_F(ExportFile, AllNumbersTakenFallsBackToTheClock) {
  write_file(downloads / "full.csv", "x");
  // With the plain name, this takes every candidate up to (999).
  for (int n = 2; n <= 999; ++n) write_file(downloads / ("full (" + std::to_string(n) + ").csv"), "x");
  auto name = saved_name(save("full.csv", "late"));
  ASSERT_TRUE(name.starts_with("full (") && name.ends_with(").csv")) << name;
  // "full (" is 6 characters and ").csv" is 5, so what is left after removing 11 is the number.
  // The bound below is far above 1000, so simply counting on would not pass.
  long long ms = std::stoll(name.substr(6, name.size() - 11));
  EXPECT_GT(ms, 1'700'000'000'000LL);
  EXPECT_EQ(read_file(downloads / name), "late");
}

TEST_F(ExportFile, ALinkAtTheNameIsNeverWrittenThrough) {
  auto outside = test_env().root / "outside-target.csv";
  // With its target removed the link points at nothing, so a check that follows links would call
  // the name free. The name must still count as taken.
  fs::remove(outside);
  fs::create_symlink(outside, downloads / "linked.csv");
  EXPECT_EQ(saved_name(save("linked.csv", "data")), "linked (2).csv");
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_TRUE(fs::is_symlink(downloads / "linked.csv"));
}

// A home that never had a desktop has no Downloads folder, and may name one
// that is not there in user-dirs.dirs: the folder is made, as the system names it.
TEST_F(ExportFile, AMissingDownloadsFolderIsMade) {
  const auto user_dirs = test_env().home / ".config" / "user-dirs.dirs";
  const struct {
    const char* user_dirs_line;  // nullptr: no user-dirs.dirs at all
    fs::path folder;
  } cases[] = {
      {nullptr, downloads},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Incoming/Today\"", test_env().home / "Incoming" / "Today"},
  };
  for (const auto& c : cases) {
    // Both possible folders and the settings file are cleared in each round, so the folder found
    // afterwards was made by this call.
    fs::remove_all(downloads);
    fs::remove_all(test_env().home / "Incoming");
    fs::remove(user_dirs);
    if (c.user_dirs_line) write_file(user_dirs, std::string(c.user_dirs_line) + "\n");
    auto r = save("made.csv", "a,b");
    ASSERT_TRUE(r.ok()) << r.value;
    EXPECT_EQ(fs::path(r.value.get<std::string>()), c.folder / "made.csv");
    EXPECT_EQ(read_file(c.folder / "made.csv"), "a,b");
  }
  // SetUp does not reset this file; left behind, it would send the exports of later tests to the
  // other folder.
  fs::remove(user_dirs);
  fs::create_directories(downloads);
}

TEST_F(ExportFile, FailuresNameThePathAndLeaveNothing) {
  // A file where the folder should be: nothing is made or replaced.
  fs::remove_all(downloads);
  write_file(downloads, "not a folder");
  auto r = save("gone.csv");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.value, "Could not save " + (downloads / "gone.csv").string() + ": Not a directory (os error 20)");
  EXPECT_EQ(read_file(downloads), "not a folder");

  // The plain file has to go first, as a directory can't be made over it.
  fs::remove(downloads);
  fs::create_directories(downloads);
  CallResult cut;
  {
    // The limit lasts only for this block, so it is lifted before the checks. 256 KiB against 16
    // KiB makes the write fail part of the way through.
    FileSizeLimit limit(16 * 1024);
    cut = save("big.csv", std::string(256 * 1024, 'x'));
  }
  EXPECT_EQ(cut.status, 400);
  EXPECT_EQ(cut.value, "Could not save " + (downloads / "big.csv").string() + ": File too large (os error 27)");
  // The part written before the failure must be gone too, not left as a cut-off export.
  EXPECT_TRUE(fs::is_empty(downloads));
}

TEST_F(ExportFile, ArgumentsAreDecodedByTheTable) {
  auto r = call(*t, "export_file", {{"fileName", "x.csv"}});
  EXPECT_EQ(r.value, "invalid args `contents` for command `export_file`: command export_file missing required key contents");
  r = call(*t, "export_file", {{"fileName", 7}, {"contents", ""}});
  EXPECT_EQ(r.value, "invalid args `fileName` for command `export_file`: invalid type: integer `7`, expected a string");
  // Both calls fail while their arguments are decoded, so no file is created for either.
  EXPECT_TRUE(fs::is_empty(downloads));
}

}  // namespace
