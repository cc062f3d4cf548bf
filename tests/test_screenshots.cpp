// Screenshot files through the real router: what is stored and where, every
// refusal text, paths that try to leave the screenshots folder, and saves that
// fail part-way.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <regex>

#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::testing;

namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a png";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "rest of a jpeg";

// Every regular file below the folder, relative to it.
std::vector<std::string> files_below(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

class Screenshots : public ::testing::Test {
 protected:
  void SetUp() override {
    t = make_app();
    shots = app_data() / "screenshots";
    fs::remove_all(shots);
  }
  CallResult save(const std::string& body, std::map<std::string, std::string> headers) {
    return call_raw(*t, "save_screenshot", body, headers);
  }
  std::unique_ptr<TestApp> t;
  fs::path shots;
};

struct Accepted {
  const char* what;
  std::string body;
  std::map<std::string, std::string> headers;
  const char* stored_pattern;
};

TEST_F(Screenshots, StoresByContentUnderTheChartMonth) {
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
  EXPECT_NE(a.value, b.value);
  EXPECT_EQ(files_below(shots).size(), 2u);
  EXPECT_EQ(files_below(shots / "2026" / "03").size(), 2u);
}

struct Refused {
  const char* what;
  std::string body;
  std::map<std::string, std::string> headers;
  const char* error;
};

TEST_F(Screenshots, RefusalsNameTheFaultAndWriteNothing) {
  const std::string text_file = "date,open,high\n2026.03.02,1,2\n";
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
  EXPECT_TRUE(files_below(shots).empty());
}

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
  EXPECT_TRUE(r.value.is_null());
  EXPECT_FALSE(fs::exists(shots / stored));
  EXPECT_TRUE(fs::is_directory(shots / "2026" / "03"));

  // Already gone, or never stored: nothing to do.
  EXPECT_TRUE(call(*t, "delete_screenshot", {{"path", stored}}).ok());
  EXPECT_TRUE(call(*t, "delete_screenshot", {{"path", "2031/01/1.png"}}).ok());

  // A "." in the middle names the same folder.
  write_file(shots / "2026" / "03" / "x.png", kPng);
  EXPECT_TRUE(call(*t, "delete_screenshot", {{"path", "2026/./03/x.png"}}).ok());
  EXPECT_FALSE(fs::exists(shots / "2026" / "03" / "x.png"));
}

TEST_F(Screenshots, DeleteRefusesEveryPathThatIsNotPlainAndTouchesNothing) {
  const fs::path db = app_data() / "vantorell.db";
  write_file(db, "journal");
  write_file(shots / "2026" / "03" / "x.png", kPng);
  write_file(shots / "x.png", kPng);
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
    EXPECT_EQ(r.value, "invalid screenshot path: " + p) << p;
  }
  EXPECT_EQ(read_file(db), "journal");
  EXPECT_TRUE(fs::exists(shots / "2026" / "03" / "x.png"));
  EXPECT_TRUE(fs::exists(shots / "x.png"));
}

TEST_F(Screenshots, DeleteArgumentIsDecodedByTheTable) {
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
  EXPECT_NE(r.value.get<std::string>().find("(os error "), std::string::npos) << r.value;
  EXPECT_EQ(files_below(shots), std::vector<std::string>{"2027"});
}

// The process may write no file beyond `limit` bytes while this lives; the
// kernel cuts the write short and then refuses it, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = saved_;
    lower.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(Screenshots, AWriteThatFailsPartWayLeavesNoFile) {
  fs::create_directories(shots / "2026" / "04");
  const std::string big = kPng + std::string(256 * 1024, '\x42');
  CallResult r;
  {
    FileSizeLimit limit(64 * 1024);
    r = save(big, {{"x-month", "2026/04"}});
  }
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.value, "File too large (os error 27)");
  EXPECT_TRUE(files_below(shots).empty());
  // The folder still takes the next save.
  auto again = save(big, {{"x-month", "2026/04"}});
  ASSERT_TRUE(again.ok()) << again.value;
  EXPECT_EQ(read_file(shots / again.value.get<std::string>()), big);
}

}  // namespace
