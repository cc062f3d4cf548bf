// MetaTrader 5 terminal discovery and bridge installation over fake terminal
// trees in the test's private home: every place searched, which common
// folder wins, links never followed, and the atomic install.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "mt5/bridge.h"
#include "mt5/discovery.h"
#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::testing;

namespace {

ino_t inode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

class Mt5Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    t = make_app();
    home = test_env().home;
    mac = home / "Library/Application Support/net.metaquotes.wine.metatrader5/drive_c";
    wine = home / ".wine/drive_c";
    tree = test_env().root / "mt5";
    for (const auto& p : {home / "Library", home / ".wine", tree}) fs::remove_all(p);
    fs::create_directories(tree);
    unsetenv("APPDATA");
  }
  void TearDown() override { unsetenv("APPDATA"); }

  // A terminal data folder (recognised by its MQL5 folder) under a root.
  fs::path terminal(const fs::path& root, const std::string& id) {
    fs::create_directories(root / id / "MQL5");
    return root / id / "MQL5";
  }
  fs::path user_root(const fs::path& drive, const std::string& user) {
    return drive / "users" / user / "AppData/Roaming/MetaQuotes/Terminal";
  }
  Json detect(const Json& folder = nullptr) {
    Json args = Json::object();
    if (!folder.is_null()) args["folder"] = folder;
    auto r = call(*t, "mt5_detect", args);
    EXPECT_TRUE(r.ok()) << r.value;
    return r.value;
  }
  static Json texts(const std::vector<fs::path>& paths) {
    Json out = Json::array();
    for (const auto& p : paths) out.push_back(p.string());
    return out;
  }

  std::unique_ptr<TestApp> t;
  fs::path home, mac, wine, tree;
};

TEST_F(Mt5Discovery, NothingAnywhereIsNoError) {
  EXPECT_EQ(detect().dump(),
            R"({"common":null,"terminals":[],"installed":0,"bridge":")" + std::string(mt5::bridge_file_name()) + R"("})");
  auto r = call(*t, "mt5_install", Json::object());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.value, "notFound");
}

TEST_F(Mt5Discovery, EveryPlaceIsSearchedAndTheWineUsersSupplyTheCommonFolder) {
  const fs::path appdata = tree / "Roaming";
  setenv("APPDATA", appdata.c_str(), 1);
  const fs::path a = terminal(appdata / "MetaQuotes/Terminal", "AAA111");
  fs::create_directories(appdata / "MetaQuotes/Terminal/Common/Files");
  const fs::path m = terminal(user_root(mac, "user"), "MAC222");
  fs::create_directories(user_root(mac, "user") / "Common");
  const fs::path w = terminal(user_root(wine, "alice"), "WINE333");
  fs::create_directories(mac / "Program Files/MetaTrader 5/MQL5");
  fs::create_directories(wine / "Program Files (x86)/MetaTrader 5/MQL5");

  std::vector<fs::path> expected = {a, m, w, mac / "Program Files/MetaTrader 5/MQL5",
                                    wine / "Program Files (x86)/MetaTrader 5/MQL5"};
  std::sort(expected.begin(), expected.end(), mt5::path_less);
  Json d = detect();
  EXPECT_EQ(d["terminals"], texts(expected));
  // The Wine users are searched before APPDATA, so theirs wins.
  EXPECT_EQ(d["common"], (user_root(mac, "user") / "Common/Files").string());
  EXPECT_EQ(d["installed"], 0);

  // Without the Wine users' common folder, APPDATA's is next.
  fs::remove_all(user_root(mac, "user") / "Common");
  EXPECT_EQ(detect()["common"], (appdata / "MetaQuotes/Terminal/Common/Files").string());
}

TEST_F(Mt5Discovery, TheWineUserWhoseBridgeReportsWinsWhateverItsName) {
  // "alice" sorts first and has a terminal; "zed" has a bridge status.
  terminal(user_root(wine, "alice"), "T1");
  fs::create_directories(user_root(wine, "alice") / "Common/Files");
  terminal(user_root(wine, "zed"), "T2");
  write_file(user_root(wine, "zed") / "Common/Files/Vantorell/Broker-Demo/status.json", "{}");
  EXPECT_EQ(detect()["common"], (user_root(wine, "zed") / "Common/Files").string());

  // Equal ranks keep listing order: the first name wins.
  fs::remove_all(user_root(wine, "zed") / "Common/Files/Vantorell");
  EXPECT_EQ(detect()["common"], (user_root(wine, "alice") / "Common/Files").string());

  // A root holding only origin.txt (no MQL5) still ranks above an empty one,
  // but its folder is no terminal.
  fs::remove_all(wine / "users");
  fs::create_directories(user_root(wine, "alice") / "Common");
  write_file(user_root(wine, "bob") / "T9/origin.txt", "C:\\Program Files\\MetaTrader 5");
  fs::create_directories(user_root(wine, "bob") / "Common");
  Json d = detect();
  EXPECT_EQ(d["common"], (user_root(wine, "bob") / "Common/Files").string());
  EXPECT_EQ(d["terminals"], Json::array());
}

TEST_F(Mt5Discovery, LinksAreNeverFollowed) {
  const fs::path root = user_root(wine, "alice");
  const fs::path real = terminal(root, "REAL");
  fs::create_directories(tree / "elsewhere/MQL5");
  fs::create_directories(tree / "elsewhere/Files");
  fs::create_directories(root / "LINKEDMQL5");
  fs::create_directory_symlink(tree / "elsewhere/MQL5", root / "LINKEDMQL5/MQL5");
  fs::create_directory_symlink(tree / "elsewhere", root / "LINKEDTERMINAL");
  fs::create_directory_symlink(tree / "elsewhere", root / "Common");
  // A linked user folder and a linked terminals root are not walked into.
  fs::create_directories(tree / "otheruser/AppData/Roaming/MetaQuotes/Terminal/T/MQL5");
  fs::create_directory_symlink(tree / "otheruser", wine / "users/linked");
  const fs::path appdata = tree / "appdata";
  fs::create_directories(appdata / "MetaQuotes");
  fs::create_directory_symlink(root, appdata / "MetaQuotes/Terminal");
  setenv("APPDATA", appdata.c_str(), 1);

  Json d = detect();
  EXPECT_EQ(d["terminals"], texts({real}));
  EXPECT_EQ(d["common"], nullptr);
}

TEST_F(Mt5Discovery, OnlyTheExactNamesCount) {
  const fs::path root = user_root(wine, "alice");
  // "common" in lower case is a terminal candidate, not the common folder.
  const fs::path lower = terminal(root, "common");
  fs::create_directories(root / "Common");
  write_file(root / "NOMQL5/origin.txt", "x");
  write_file(root / "FILEMQL5/MQL5", "a file, not a folder");
  Json d = detect();
  EXPECT_EQ(d["terminals"], texts({lower}));
  EXPECT_EQ(d["common"], (root / "Common/Files").string());
}

TEST_F(Mt5Discovery, AChosenFolder) {
  // A terminals root elsewhere, with a common folder, and APPDATA pointing
  // at another root that has its own.
  const fs::path chosen_root = tree / "prefix/Terminal";
  const fs::path t1 = terminal(chosen_root, "T1");
  const fs::path t2 = terminal(chosen_root, "T2");
  fs::create_directories(chosen_root / "Common/Files");
  write_file(tree / "a-file", "x");
  fs::create_directory_symlink(chosen_root / "T1", tree / "link-to-T1");
  const fs::path appdata = tree / "Roaming";
  const fs::path other = terminal(appdata / "MetaQuotes/Terminal", "OTHER");
  fs::create_directories(appdata / "MetaQuotes/Terminal/Common");
  setenv("APPDATA", appdata.c_str(), 1);
  const std::string appdata_common = (appdata / "MetaQuotes/Terminal/Common/Files").string();

  struct Case {
    std::string chosen;
    std::vector<fs::path> terminals;
    std::string common;
  };
  const Case cases[] = {
      // A data folder brings its siblings and their common folder.
      {(chosen_root / "T1").string(), {t1, t2, other}, (chosen_root / "Common/Files").string()},
      {(chosen_root / "T1").string() + "/", {t1, t2, other}, (chosen_root / "Common/Files").string()},
      // A common folder, even before its Files exists, and its Files folder.
      {(tree / "x/Common").string(), {other}, (tree / "x/Common/Files").string()},
      {(chosen_root / "Common/Files").string(), {other}, (chosen_root / "Common/Files").string()},
      // Nothing from an MQL5 folder, its Files folder, a file, a link, a
      // missing path or an empty text.
      {(chosen_root / "T1/MQL5").string(), {other}, appdata_common},
      {(chosen_root / "T1/MQL5/Files").string(), {other}, appdata_common},
      {(tree / "a-file").string(), {other}, appdata_common},
      {(tree / "link-to-T1").string(), {other}, appdata_common},
      {(tree / "missing").string(), {other}, appdata_common},
      {"", {other}, appdata_common},
  };
  fs::create_directories(chosen_root / "T1/MQL5/Files");
  fs::create_directories(tree / "x/Common");
  for (const auto& c : cases) {
    auto expected = c.terminals;
    std::sort(expected.begin(), expected.end(), mt5::path_less);
    Json d = detect(c.chosen);
    EXPECT_EQ(d["terminals"], texts(expected)) << c.chosen;
    EXPECT_EQ(d["common"], c.common) << c.chosen;
  }

  // The same terminal reached twice is listed once.
  Json d = detect((appdata / "MetaQuotes/Terminal/OTHER").string());
  EXPECT_EQ(d["terminals"], texts({other}));
}

TEST(Mt5PathOrder, ComponentsCompareByBytes) {
  EXPECT_TRUE(mt5::path_less("/a/B", "/a/a"));       // upper case before lower
  EXPECT_TRUE(mt5::path_less("/a/b", "/a/b/c"));     // a prefix first
  EXPECT_TRUE(mt5::path_less("/a/b/z", "/a/bc"));    // by component, not by text
  EXPECT_TRUE(mt5::path_less("/a/z", "/a/\xC3\xA9"));  // bytes, not locale
  EXPECT_TRUE(mt5::path_equal("/a//b/", "/a/b"));
  EXPECT_FALSE(mt5::path_equal("a/b", "/a/b"));
}

// ---------------------------------------------------------------------------

class Mt5Install : public Mt5Discovery {
 protected:
  fs::path bridge(const fs::path& mql5) { return mql5 / "Services/Vantorell" / std::string(mt5::bridge_file_name()); }
};

TEST_F(Mt5Install, CarriesTheServiceFileByteForByte) {
  const fs::path dir = fs::path(VANTORELL_SOURCE_DIR) / "resources/mt5";
  const bool compiled = fs::exists(dir / "VantorellBridge.ex5");
  const fs::path carried = dir / (compiled ? "VantorellBridge.ex5" : "VantorellBridge.mq5");
  EXPECT_EQ(mt5::bridge_file_name(), carried.filename().string());
  EXPECT_EQ(mt5::bridge_image(), read_file(carried));
  EXPECT_GT(mt5::bridge_image().size(), 1000u);
}

TEST_F(Mt5Install, WritesOnlyWhereTheCopyDiffers) {
  const fs::path root = user_root(wine, "alice");
  const fs::path current = terminal(root, "A");
  const fs::path empty = terminal(root, "B");
  const fs::path damaged = terminal(root, "C");
  const std::string image(mt5::bridge_image());
  write_file(bridge(current), image);
  std::string one_byte_off = image;
  one_byte_off[one_byte_off.size() / 2] ^= 0x01;
  write_file(bridge(damaged), one_byte_off);
  // A leftover temporary file from an earlier failed write.
  write_file(bridge(damaged).replace_extension("tmp"), "half a file");
  const ino_t before = inode_of(bridge(current));

  EXPECT_EQ(detect()["installed"], 1);
  auto r = call(*t, "mt5_install", Json::object());
  ASSERT_TRUE(r.ok()) << r.value;
  EXPECT_EQ(r.value["installed"], 3);
  EXPECT_EQ(r.value["terminals"], texts({current, empty, damaged}));
  for (const auto& mql5 : {current, empty, damaged}) {
    EXPECT_EQ(read_file(bridge(mql5)), image) << mql5;
    // Replaced whole through the temporary name, which does not stay.
    EXPECT_FALSE(fs::exists(bridge(mql5).replace_extension("tmp"))) << mql5;
  }
  // The identical copy was not touched (a running service may hold it).
  EXPECT_EQ(inode_of(bridge(current)), before);

  // A longer or shorter file is no copy either.
  write_file(bridge(empty), image + "x");
  write_file(bridge(damaged), image.substr(1));
  EXPECT_EQ(detect()["installed"], 1);
}

TEST_F(Mt5Install, StopsAtTheFirstTerminalThatCannotBeWritten) {
  const fs::path root = user_root(wine, "alice");
  const fs::path first = terminal(root, "A");
  const fs::path blocked = terminal(root, "B");
  const fs::path last = terminal(root, "C");
  // A file where the Services folder belongs: the folders cannot be made.
  write_file(blocked / "Services", "not a folder");

  auto r = call(*t, "mt5_install", Json::object());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.value, blocked.string() + ": Not a directory (os error 20)");
  EXPECT_EQ(read_file(bridge(first)), mt5::bridge_image());
  EXPECT_FALSE(fs::exists(bridge(last)));
}

TEST_F(Mt5Install, RejectsAFolderOfTheWrongType) {
  auto r = call(*t, "mt5_install", Json{{"folder", 5}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.value, "invalid args `folder` for command `mt5_install`: invalid type: integer `5`, expected a string");
}

TEST(Mt5AtomicWrite, ReplacesWholeThroughATemporaryName) {
  const fs::path dir = test_env().root / "atomic";
  fs::remove_all(dir);
  ASSERT_EQ(mt5::write_atomically(dir / "deep/config.json", "a much longer first content"), std::nullopt);
  ASSERT_EQ(mt5::write_atomically(dir / "deep/config.json", "short"), std::nullopt);
  EXPECT_EQ(read_file(dir / "deep/config.json"), "short");
  ASSERT_EQ(mt5::write_atomically(dir / "noext", "x"), std::nullopt);
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.json", "deep", "noext"}));

  // A temporary name that is a link is replaced, not written through.
  write_file(dir / "outside.txt", "keep");
  fs::create_symlink(dir / "outside.txt", dir / "deep/config.tmp");
  ASSERT_EQ(mt5::write_atomically(dir / "deep/config.json", "new"), std::nullopt);
  EXPECT_EQ(read_file(dir / "outside.txt"), "keep");
  EXPECT_EQ(read_file(dir / "deep/config.json"), "new");
}

}  // namespace
