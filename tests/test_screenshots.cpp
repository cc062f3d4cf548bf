// Screenshot files through the real router: what is stored and where, every
// refusal text, paths that try to leave the screenshots folder, and saves that
// fail part-way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <regex>
#include <thread>

#include "support/file_size_limit.h"
#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::testing;

namespace {

// Images go in as raw bytes, with their type and month in headers, and the answer is a path
// relative to the screenshots folder, which the tests use to find the file again or to delete it.
// Most checks look at the disk as well as at the answer, because a refusal must also leave the
// tree as it was. The Screenshots fixture starts each test with no folder at all, and
// LinksInTheTree builds on it by planting links to files elsewhere. Two tests run the program as a
// process of its own, one to reach it over HTTP and one to kill it during a save.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a png";
// Only the leading bytes are those of a real image, so a save that succeeds with this body has
// judged it by its signature and not by decoding it.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "rest of a jpeg";

// The folder is removed after the app is built, so neither an earlier test nor the app's own start
// leaves files in it.
class Screenshots : public ::testing::Test {
 protected:
  void SetUp() override {
    t = make_app();
    shots = app_data() / "screenshots";
    fs::remove_all(shots);
  }
  // The body is sent as it is, not as JSON, so type and month can travel only in the headers.
  CallResult save(const std::string& body, std::map<std::string, std::string> headers) {
    return call_raw(*t, "save_screenshot", body, headers);
  }
  std::unique_ptr<TestApp> t;
  fs::path shots;
};

// The pattern describes the whole relative path, month folder included.
struct Accepted {
  const char* what;
  std::string body;
  std::map<std::string, std::string> headers;
  const char* stored_pattern;
};

TEST_F(Screenshots, StoresByContentUnderTheChartMonth) {
  // The stored extension follows the content: a PNG declared as jpg still ends in .png. The
  // declared type only has to be an accepted one, in either case of letters. A header with a
  // control byte in it is treated as if it were absent. The pattern asks for at least 19 digits,
  // the last two of them zeros.
  const Accepted cases[] = {
      {"png declared png", kPng, {{"x-ext", "png"}, {"x-month", "2026/03"}}, R"(2026/03/\d{17,}00\.png)"},
      {"png declared jpg", kPng, {{"x-ext", "jpg"}, {"x-month", "2026/03"}}, R"(2026/03/\d{17,}00\.png)"},
      {"jpeg without x-ext", kJpeg, {{"x-month", "2026/03"}}, R"(2026/03/\d{17,}00\.jpg)"},
      {"jpeg declared JPEG", kJpeg, {{"x-ext", "JPEG"}, {"x-month", "2025/12"}}, R"(2025/12/\d{17,}00\.jpg)"},
      {"month 00 is only a form", kPng, {{"x-ext", "png"}, {"x-month", "2026/00"}}, R"(2026/00/\d{17,}00\.png)"},
      {"unreadable x-ext counts as png", kJpeg, {{"x-ext", "p\x01g"}, {"x-month", "2026/03"}},
       R"(2026/03/\d{17,}00\.jpg)"},
  };
  for (const auto& c : cases) {
    auto r = save(c.body, c.headers);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.value;
    const std::string stored = r.value.get<std::string>();
    // regex_match has to cover the whole string, so an absolute path or a trailing suffix would
    // fail.
    EXPECT_TRUE(std::regex_match(stored, std::regex(c.stored_pattern))) << c.what << ": " << stored;
    EXPECT_EQ(read_file(shots / stored), c.body) << c.what;
  }
  // Nothing but the images themselves: no temporary names left beside them.
  for (const auto& f : files_below(shots)) EXPECT_NE(fs::path(f).filename().string()[0], '.') << f;
}

TEST_F(Screenshots, TwoSavesOfOneMonthGetTwoFilesInOneFolder) {
  auto a = save(kPng, {{"x-month", "2026/03"}});
  auto b = save(kPng, {{"x-month", "2026/03"}});
  ASSERT_TRUE(a.ok() && b.ok());
  // The saves follow each other at once, so names taken from the time alone must still not
  // collide.
  EXPECT_NE(a.value, b.value);
  EXPECT_EQ(files_below(shots).size(), 2u);
  EXPECT_EQ(files_below(shots / "2026" / "03").size(), 2u);
}

// The error is the complete text and is compared for equality, not as a prefix.
struct Refused {
  const char* what;
  std::string body;
  std::map<std::string, std::string> headers;
  const char* error;
};

TEST_F(Screenshots, RefusalsNameTheFaultAndWriteNothing) {
  const std::string text_file = "date,open,high\n2026.03.02,1,2\n";
  // The checks run in a fixed order, which the cases with two faults pin down: type first, then
  // content, then month. An empty x-ext is refused although a missing one is allowed. FF D8 alone
  // is too short to count as a JPEG. The month must be four digits, a slash and two digits, and
  // one with an unreadable byte is reported as missing, not as invalid.
  const Refused cases[] = {
      {"gif declared", kPng, {{"x-ext", "gif"}, {"x-month", "2026/03"}}, "unsupported image type: gif"},
      {"type is lower-cased", kPng, {{"x-ext", "GIF"}, {"x-month", "2026/03"}}, "unsupported image type: gif"},
      {"empty x-ext", kPng, {{"x-ext", ""}, {"x-month", "2026/03"}}, "unsupported image type: "},
      {"type before content", "GIF89a", {{"x-ext", "gif"}}, "unsupported image type: gif"},
      {"renamed text file", text_file, {{"x-ext", "png"}, {"x-month", "2026/03"}}, "not a PNG or JPEG image"},
      {"two bytes", std::string("\xFF\xD8", 2), {{"x-month", "2026/03"}}, "not a PNG or JPEG image"},
      {"empty body", "", {{"x-month", "2026/03"}}, "not a PNG or JPEG image"},
      {"content before month", text_file, {}, "not a PNG or JPEG image"},
      {"no x-month", kPng, {{"x-ext", "png"}}, "missing x-month header"},
      {"unreadable x-month", kPng, {{"x-month", "2026/0\x7f"}}, "missing x-month header"},
      {"dashes", kPng, {{"x-month", "2026-03"}}, "invalid x-month header: 2026-03"},
      {"short year", kPng, {{"x-month", "26/03"}}, "invalid x-month header: 26/03"},
      {"short month", kPng, {{"x-month", "2026/3"}}, "invalid x-month header: 2026/3"},
      {"long month", kPng, {{"x-month", "2026/033"}}, "invalid x-month header: 2026/033"},
      {"climbing month", kPng, {{"x-month", "../../x"}}, "invalid x-month header: ../../x"},
      {"empty month", kPng, {{"x-month", ""}}, "invalid x-month header: "},
  };
  for (const auto& c : cases) {
    auto r = save(c.body, c.headers);
    EXPECT_EQ(r.status, 400) << c.what;
    EXPECT_EQ(r.value, c.error) << c.what;
  }
  // One look after the whole table is enough, since a file written by any of the cases would still
  // be there.
  EXPECT_TRUE(files_below(shots).empty());
}

// An object with a bytes field is turned away with the same text as an empty one, so there is no
// JSON form of this call.
TEST_F(Screenshots, AJsonCallIsNotAnImage) {
  for (const Json& args : {Json::object(), Json{{"bytes", "iVBORw0K"}}}) {
    auto r = call(*t, "save_screenshot", args);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.value, "expected raw image bytes");
  }
}

TEST_F(Screenshots, DeleteRemovesOneStoredFileAndKeepsItsFolder) {
  auto saved = save(kJpeg, {{"x-month", "2026/03"}});
  ASSERT_TRUE(saved.ok());
  const std::string stored = saved.value.get<std::string>();
  auto r = call(*t, "delete_screenshot", {{"path", stored}});
  ASSERT_TRUE(r.ok()) << r.value;
  // Success carries no value, only null.
  EXPECT_TRUE(r.value.is_null());
  EXPECT_FALSE(fs::exists(shots / stored));
  EXPECT_TRUE(fs::is_directory(shots / "2026" / "03"));

  // Already gone, or never stored: nothing to do.
  EXPECT_TRUE(call(*t, "delete_screenshot", {{"path", stored}}).ok());
  // Not even the month folder exists here, and that is no error either, so a caller may repeat a
  // delete without checking first.
  EXPECT_TRUE(call(*t, "delete_screenshot", {{"path", "2031/01/1.png"}}).ok());

  // A "." in the middle names the same folder.
  write_file(shots / "2026" / "03" / "x.png", kPng);
  // Only a "." inside the path is accepted; the next test shows that a leading "./" is refused.
  EXPECT_TRUE(call(*t, "delete_screenshot", {{"path", "2026/./03/x.png"}}).ok());
  EXPECT_FALSE(fs::exists(shots / "2026" / "03" / "x.png"));
}

TEST_F(Screenshots, DeleteRefusesEveryPathThatIsNotPlainAndTouchesNothing) {
  const fs::path db = app_data() / "vantorell.db";
  // The climbing paths below resolve to this file, so one that slipped through would remove it and
  // show in the final check.
  write_file(db, "journal");
  write_file(shots / "2026" / "03" / "x.png", kPng);
  // A copy at the top of the folder gives "/x.png" and "C:/x.png" something to hit if their prefix
  // were merely stripped off.
  write_file(shots / "x.png", kPng);
  // Backslashes and drive letters are refused on Linux too, where they are ordinary characters in
  // a name, so the rule does not depend on the platform. An absolute path is refused even when it
  // names a file inside the folder.
  const std::string paths[] = {
      "",
      "../vantorell.db",
      "2026/../../vantorell.db",
      "2026/03/../../../vantorell.db",
      "..\\vantorell.db",
      "2026\\..\\..\\vantorell.db",
      "/x.png",
      "\\x.png",
      (shots / "x.png").string(),  // the absolute path of a real file
      "C:/x.png",
      "c:x.png",
      "\\\\server\\share\\x.png",
      "//server/share/x.png",
      "./2026/03/x.png",
      ".\\x.png",
      "..",
  };
  for (const auto& p : paths) {
    auto r = call(*t, "delete_screenshot", {{"path", p}});
    EXPECT_EQ(r.status, 400) << p;
    // The text repeats the path exactly as it was sent, backslashes included.
    EXPECT_EQ(r.value, "invalid screenshot path: " + p) << p;
  }
  EXPECT_EQ(read_file(db), "journal");
  EXPECT_TRUE(fs::exists(shots / "2026" / "03" / "x.png"));
  EXPECT_TRUE(fs::exists(shots / "x.png"));
}

TEST_F(Screenshots, DeleteArgumentIsDecodedByTheTable) {
  // A number fails in the decoding of the arguments, so the error speaks of the type and not of an
  // invalid path.
  auto r = call(*t, "delete_screenshot", {{"path", 5}});
  EXPECT_EQ(r.value,
            "invalid args `path` for command `delete_screenshot`: invalid type: integer `5`, expected a string");
  auto raw = call_raw(*t, "delete_screenshot", kPng, {});
  EXPECT_EQ(raw.status, 400);
}

TEST_F(Screenshots, AMonthFolderThatCannotBeMadeLeavesNothing) {
  // A file stands where the year folder belongs.
  write_file(shots / "2027", "not a folder");
  auto r = save(kPng, {{"x-month", "2027/01"}});
  EXPECT_EQ(r.status, 400);
  // The path was well formed, so the refusal comes from the system and carries its error number.
  EXPECT_NE(r.value.get<std::string>().find("(os error "), std::string::npos) << r.value;
  // The blocking file is the only thing left: it was not replaced, and no image ended up beside
  // it.
  EXPECT_EQ(files_below(shots), std::vector<std::string>{"2027"});
}

TEST_F(Screenshots, AWriteThatFailsPartWayLeavesNoFile) {
  // The folder is made beforehand so that the failure falls in the write and not in the making of
  // folders.
  fs::create_directories(shots / "2026" / "04");
  // A little over 256 KiB against a limit of 64 KiB, so part of the image can reach the disk
  // before the write fails.
  const std::string big = kPng + std::string(256 * 1024, '\x42');
  CallResult r;
  {
    // The limit lasts only for this block; it has to be gone before the second save below, which
    // writes the same bytes.
    FileSizeLimit limit(64 * 1024);
    r = save(big, {{"x-month", "2026/04"}});
  }
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.value, "File too large (os error 27)");
  // The listing would also show a partial file under a temporary name, so the failed save has
  // cleaned up after itself.
  EXPECT_TRUE(files_below(shots).empty());
  // The folder still takes the next save.
  auto again = save(big, {{"x-month", "2026/04"}});
  ASSERT_TRUE(again.ok()) << again.value;
  EXPECT_EQ(read_file(shots / again.value.get<std::string>()), big);
}

// Links that another program placed inside the screenshots tree: a save or
// a delete must never reach through them to files elsewhere.
class LinksInTheTree : public Screenshots {
 protected:
  void SetUp() override {
    // Must come first, since it empties the screenshots folder that the links are then placed in.
    Screenshots::SetUp();
    outside = app_data() / "outside";
    fs::remove_all(outside);
    write_file(outside / "victim.png", kPng);
    write_file(outside / "03" / "victim.png", kPng);
    write_file(app_data() / "vantorell.db", "journal");
    fs::create_directories(shots / "2026" / "03");
    fs::create_directory_symlink(outside, shots / "2024");               // a year folder
    fs::create_directory_symlink(outside / "03", shots / "2026" / "04");  // a month folder
    // Here the link is the last part of the path, in a real folder, unlike the two folder links
    // above.
    fs::create_symlink(app_data() / "vantorell.db", shots / "2026" / "03" / "journal.png");
  }
  // The links in the tree are left dangling. The next SetUp clears them, as remove_all deletes a
  // link without following it.
  void TearDown() override { fs::remove_all(outside); }

  // Nothing outside the tree changed.
  void expect_outside_untouched() {
    // The exact list catches a file added outside as well as one removed.
    EXPECT_EQ(files_below(outside), (std::vector<std::string>{"03/victim.png", "victim.png"}));
    EXPECT_EQ(read_file(app_data() / "vantorell.db"), "journal");
  }
  fs::path outside;
};

TEST_F(LinksInTheTree, DeleteNeverReachesThroughALinkedFolder) {
  // The link stands at a different depth each time: as the folder of the file, one level above it,
  // and below a real year folder. Checking only the first or only the last folder would miss one
  // of them.
  for (const char* path : {"2024/victim.png", "2024/03/victim.png", "2026/04/victim.png"}) {
    auto r = call(*t, "delete_screenshot", {{"path", path}});
    EXPECT_EQ(r.status, 400) << path;
    // The form of these paths is plain, so the refusal comes from opening the folders and not from
    // the check of the text.
    EXPECT_NE(r.value.get<std::string>().find("(os error "), std::string::npos) << path << ": " << r.value;
  }
  // A link standing where an image belongs goes itself; what it names stays.
  EXPECT_TRUE(call(*t, "delete_screenshot", {{"path", "2026/03/journal.png"}}).ok());
  // symlink_status looks at the link itself, whereas a plain exists would follow it to the
  // database, which is still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(shots / "2026" / "03" / "journal.png")));
  expect_outside_untouched();
}

TEST_F(LinksInTheTree, SaveNeverWritesThroughALinkedFolder) {
  // Behind the year link, 03 exists already while 05 would have to be created, so making a folder
  // outside is tried as well as writing into one.
  for (const char* month : {"2024/03", "2024/05", "2026/04"}) {
    auto r = save(kPng, {{"x-month", month}});
    EXPECT_EQ(r.status, 400) << month << ": " << r.value;
  }
  expect_outside_untouched();
  // The real folders of the tree still take images.
  auto ok = save(kPng, {{"x-month", "2026/03"}});
  ASSERT_TRUE(ok.ok()) << ok.value;
  EXPECT_EQ(read_file(shots / ok.value.get<std::string>()), kPng);
}

// The same through the page's own road: the program in browser mode.
TEST_F(LinksInTheTree, RefusedOverHttpInBrowserMode) {
  // The links planted by the fixture have to be in the tree this process serves, so it is started
  // after SetUp has placed them.
  CoreProcess core;
  httplib::Client cli("127.0.0.1", core.port());
  const httplib::Headers key = {{"X-Invoke-Key", core.key()}};
  auto del = cli.Post("/ipc/delete_screenshot", key, R"({"path":"2024/victim.png"})", "application/json");
  // Tells a missing answer from a refusal: the result is empty if the connection failed, and
  // reading its status would then be invalid.
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 400) << del->body;
  // A copy, so that the image headers are added to the key without changing the first set.
  httplib::Headers raw = key;
  raw.emplace("x-ext", "png");
  raw.emplace("x-month", "2026/04");
  auto saved = cli.Post("/ipc/save_screenshot", raw, kPng, "application/octet-stream");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 400) << saved->body;
  expect_outside_untouched();
}

// Erase empties the tree wherever the screenshots folder leads (a link to
// another disk is a layout the trader may choose) and nothing outside it:
// links inside the tree go as links.
TEST_F(Screenshots, EraseEmptiesTheTreeWhereverTheFolderLeadsAndNothingElse) {
  const fs::path disk = app_data() / "other disk";
  const fs::path outside = app_data() / "outside";
  fs::remove_all(outside);
  write_file(outside / "keep.png", kPng);
  write_file(outside / "03" / "keep.png", kPng);
  // The same tree is built twice, once as the screenshots folder itself and once on the other disk
  // with a link leading to it.
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "linked folder" : "folder of its own");
    fs::remove_all(disk);
    const fs::path tree = linked ? disk : shots;
    write_file(tree / "2026" / "03" / "1.png", kPng);
    // This folder is not named after a year, so the erase cannot go by the shape of the names.
    write_file(tree / "restored-x" / "7.png", kPng);
    fs::create_directory_symlink(outside, tree / "2024");
    fs::create_symlink(outside / "keep.png", tree / "2026" / "03" / "2.png");
    if (linked) fs::create_directory_symlink(disk, shots);

    // The second round meets a tree that is already empty or gone, and has to succeed as well.
    for (int round = 0; round < 2; ++round) {
      auto r = call(*t, "erase_screenshot_files");
      ASSERT_TRUE(r.ok()) << r.value;
    }
    if (linked) {
      // The link and the folder it names stay, empty, for the next images.
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(shots)));
      EXPECT_TRUE(fs::is_directory(disk));
      EXPECT_TRUE(fs::is_empty(disk));
    } else {
      // Without a link the folder itself goes too, not just what is in it.
      EXPECT_FALSE(fs::exists(fs::symlink_status(shots)));
    }
    EXPECT_EQ(files_below(outside), (std::vector<std::string>{"03/keep.png", "keep.png"}));
    // Removes the link and not the folder it names. After the first pass there is nothing left
    // here, which is no error.
    fs::remove(shots);
  }
  fs::remove_all(disk);
  fs::remove_all(outside);
}

// Collects by ending alone, so a file of the trader's own that ends in .part is counted as well.
std::vector<std::string> partial_files(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& f : files_below(dir))
    if (f.ends_with(".part")) out.push_back(f);
  return out;
}

TEST_F(Screenshots, ASaveKilledPartWayIsCleanedAtTheNextStart) {
  const fs::path month = shots / "2026" / "05";
  fs::create_directories(month);
  // 48 MiB keeps the write going long enough for a poll every 200 microseconds to see the hidden
  // file.
  const std::string big = kPng + std::string(48 << 20, '\x42');
  // The kill must land while the hidden file is being written; a save that
  // won the race is simply tried again.
  for (int attempt = 0; attempt < 5 && partial_files(shots).empty(); ++attempt) {
    CoreProcess core;
    // Shared between the two threads: it ends the watch when the upload returns without a partial
    // file having been seen.
    std::atomic<bool> answered{false};
    // Post blocks until the answer comes, so it needs a thread of its own while this one watches
    // the folder.
    std::thread upload([&] {
      httplib::Client cli("127.0.0.1", core.port());
      cli.set_read_timeout(60, 0);
      httplib::Headers h = {{"X-Invoke-Key", core.key()}, {"x-month", "2026/05"}};
      cli.Post("/ipc/save_screenshot", h, big, "application/octet-stream");
      answered = true;
    });
    // Watched by listing the folder, not by inotify, whose instances are a
    // per-user resource other programs may have used up.
    while (!answered && partial_files(month).empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    // SIGKILL cannot be caught, so the process gets no chance to remove its partial file, and any
    // lock it held is released with it.
    kill(core.pid(), SIGKILL);
    // The kill breaks the connection, which lets Post return. The thread uses locals of this loop
    // by reference, so it must have finished before they go.
    upload.join();
    EXPECT_NE(core.wait_exit(std::chrono::seconds(10)), -2);
  }
  const auto left = partial_files(shots);
  // Checked here because without a leftover the cleaning below would have nothing to prove.
  ASSERT_EQ(left.size(), 1u) << "no save was cut off";

  // Beside it: a finished image, a file of the trader's own with a similar
  // name, and the partial file of a save another copy of the program is
  // still writing (it holds the lock).
  write_file(month / "1767225600000000000.png", kPng);
  write_file(month / "notes.png.part", "mine");
  const fs::path running = shots / "2026" / "06" / ".1767225600000000100.jpg.part";
  write_file(running, "half");
  // Close-on-exec keeps the program started next from inheriting this descriptor and with it the
  // lock. Opening for reading is enough for an exclusive flock.
  const int held = open(running.c_str(), O_RDONLY | O_CLOEXEC);
  // With LOCK_NB a lock held elsewhere fails the test at once instead of hanging it.
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  { CoreProcess next; }
  // Closing gives up the lock, so it waits until the other program has started and ended.
  close(held);
  // Only the unlocked partial file from the killed save is gone. Both hidden names have a leading
  // dot, digits, an image extension and .part; notes.png.part lacks the dot and the digits, and
  // the one in 06 is spared by its lock.
  EXPECT_EQ(files_below(shots), (std::vector<std::string>{"2026/05/1767225600000000000.png",
                                                          "2026/05/notes.png.part",
                                                          "2026/06/.1767225600000000100.jpg.part"}));
}

}  // namespace
