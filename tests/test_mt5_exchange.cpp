// The exchange folder shared with the bridge service: config.json as the
// program writes it, the scan and read of what a stand-in bridge writes,
// every refusal text, names that try to leave the exchange folder, and
// files no bridge writes (FIFOs, sparse giants, status nested beyond any
// stack), through the router and through the program in browser mode.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include <httplib.h>

#include "fakes/fake_mt5_bridge.h"
#include "mt5/exchange.h"
#include "shell/json_body.h"
#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::testing;

namespace {

// Sets both access and modification time, splitting milliseconds into whole seconds and
// nanoseconds: 1750000000123 becomes 1750000000 s and 123000000 ns. The value must not be
// negative, since the remainder would then be a negative nanosecond count, which utimensat
// refuses. The ASSERT leaves this helper but not the test that called it.
void set_mtime_ms(const fs::path& p, int64_t ms) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ms / 1000;
  times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// A JSON text of `depth` nested arrays.
std::string nested_arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A status object padded with a string to exactly `size` bytes.
std::string status_of_size(size_t size) {
  // The fixed parts take 26 and 2 bytes, so a size of 30 gives two x's of padding. A size under 28
  // would wrap the unsigned subtraction and make std::string throw.
  const std::string head = R"({"state":"running","pad":")", tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// Opening a FIFO for reading in the ordinary way blocks until a writer opens it, and no test here
// does, so code that simply opens the path would hang. mkfifo makes no parent folders, hence the
// call before it.
void make_fifo(const fs::path& p) {
  fs::create_directories(p.parent_path());
  ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
}

// A file of `size` bytes that takes no room on disk.
void make_sparse(const fs::path& p, uintmax_t size) {
  // resize_file needs an existing file, so an empty one is written first; the added length reads
  // back as zeros.
  write_file(p, "");
  fs::resize_file(p, size);
}

// Gives each test a new app and an empty terminal tree under a private APPDATA. The variable
// belongs to the whole process, so these tests cannot share a process with others running at the
// same time.
class Mt5Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    // The app is made before APPDATA is set, and some tests unset it later, so they rely on the
    // commands looking the variable up when called rather than when the app is built.
    t = make_app();
    // Tests that unset APPDATA expect no common folder to be found, so places under the home
    // folder that could hold another terminal are emptied first.
    for (const auto& p : {test_env().home / "Library", test_env().home / ".wine"}) fs::remove_all(p);
    appdata = test_env().root / "Roaming";
    fs::remove_all(appdata);
    root = appdata / "MetaQuotes/Terminal";
    fs::create_directories(root / "D0E8209F77C8CF37AD8BF550E51FF075/MQL5");
    fs::create_directories(root / "Common");
    common = root / "Common/Files";
    // Only the path is set here. The folder is left for configure, the bridge or a test to create,
    // so a scan can also be tried before it exists.
    exchange = common / "Vantorell";
    setenv("APPDATA", appdata.c_str(), 1);
  }
  // Runs even when an ASSERT has ended the test early, so the next test does not inherit the
  // variable.
  void TearDown() override { unsetenv("APPDATA"); }

  CallResult configure(const Json& args) { return call(*t, "mt5_configure", args); }
  CallResult read(const std::string& server, const std::string& file) {
    return call(*t, "mt5_read", Json{{"server", server}, {"file", file}});
  }
  // A failed scan is reported but its value is still returned, so the caller goes on and may then
  // fail on the shape of what it got.
  Json scan(const Json& args = Json::object()) {
    auto r = call(*t, "mt5_scan", args);
    EXPECT_TRUE(r.ok()) << r.value;
    return r.value;
  }

  std::unique_ptr<TestApp> t;
  fs::path appdata, root, common, exchange;
};

// The whole text is compared, so spacing and key order matter to whoever changes the writer. The
// arguments come as enabled, pairs, aliases, while the file has aliases, enabled, pairs.
TEST_F(Mt5Exchange, ConfigurationIsOneCompactLineInKeyOrder) {
  struct Case {
    Json args;
    const char* file;
  };
  const Case cases[] = {
      {{{"enabled", true}, {"pairs", {"EURUSD", "XAUUSD"}}, {"aliases", {"XAUUSD=GOLD"}}},
       R"({"aliases":["XAUUSD=GOLD"],"enabled":true,"pairs":["EURUSD","XAUUSD"]})"},
      {{{"enabled", false}, {"pairs", Json::array()}, {"aliases", Json::array()}},
       R"({"aliases":[],"enabled":false,"pairs":[]})"},
      // A missing or null alias list is an empty one; order is kept as sent.
      {{{"enabled", true}, {"pairs", {"XAUUSD", "EURUSD"}}}, R"({"aliases":[],"enabled":true,"pairs":["XAUUSD","EURUSD"]})"},
      {{{"folder", nullptr}, {"enabled", true}, {"pairs", {"US500"}}, {"aliases", nullptr}},
       R"({"aliases":[],"enabled":true,"pairs":["US500"]})"},
      {{{"enabled", true}, {"pairs", {"EURUSD"}}, {"aliases", {"EURUSD=EURUSD", "US500=SPX500|SP500|USA500", "A12=B12|C12|D12|E12|F12|G12|H12|I12"}}},
       R"({"aliases":["EURUSD=EURUSD","US500=SPX500|SP500|USA500","A12=B12|C12|D12|E12|F12|G12|H12|I12"],"enabled":true,"pairs":["EURUSD"]})"},
  };
  // The cases share one app and one config.json, so each call after the first must also replace an
  // existing file completely.
  for (const auto& c : cases) {
    auto r = configure(c.args);
    ASSERT_TRUE(r.ok()) << c.args << " " << r.value;
    EXPECT_EQ(r.value, nullptr);
    EXPECT_EQ(read_file(exchange / "config.json"), c.file) << c.args;
  }
  EXPECT_FALSE(fs::exists(exchange / "config.tmp"));
}

// A good configuration is written first, so that a refused call that still touched the file would
// show up in the comparison at the end.
TEST_F(Mt5Exchange, BadCodesAreRefusedAndTheFileIsKept) {
  ASSERT_TRUE(configure({{"enabled", true}, {"pairs", {"EURUSD"}}}).ok());
  const std::string before = read_file(exchange / "config.json");
  struct Case {
    Json pairs, aliases;
    std::string error;
  };
  // Braces around a single code make a one-element JSON array, not a string. Several cases sit
  // just past a limit: the long code has 17 letters, and the last alias lists nine symbols (B12 to
  // J12) where the eight up to I12 are accepted in the test above.
  const Case cases[] = {
      {{"EU"}, Json::array(), "invalid pair EU"},
      {{"ABCDEFGHIJKLMNOPQ"}, Json::array(), "invalid pair ABCDEFGHIJKLMNOPQ"},
      {{"EURUSD", "eurusd"}, Json::array(), "invalid pair eurusd"},
      {{"EUR.USD"}, Json::array(), "invalid pair EUR.USD"},
      {{"EUR-USD"}, {"bad"}, "invalid pair EUR-USD"},  // pairs are checked first
      {{"EURUSD"}, {"EURUSD"}, "invalid alias EURUSD"},
      {{"EURUSD"}, {"EURUSD="}, "invalid alias EURUSD="},
      {{"EURUSD"}, {"EURUSD=ABC|"}, "invalid alias EURUSD=ABC|"},
      {{"EURUSD"}, {"EURUSD=ABC=DEF"}, "invalid alias EURUSD=ABC=DEF"},
      {{"EURUSD"}, {"=ABC"}, "invalid alias =ABC"},
      {{"EURUSD"}, {"A12=B12|C12|D12|E12|F12|G12|H12|I12|J12"}, "invalid alias A12=B12|C12|D12|E12|F12|G12|H12|I12|J12"},
  };
  for (const auto& c : cases) {
    auto r = configure({{"enabled", true}, {"pairs", c.pairs}, {"aliases", c.aliases}});
    EXPECT_EQ(r.status, 400) << c.error;
    EXPECT_EQ(r.value, c.error);
  }
  EXPECT_EQ(read_file(exchange / "config.json"), before);

  // Unlike aliases, which may be left out, enabled is required. The full message is compared, so
  // its wording is part of what callers get.
  auto r = configure({{"pairs", {"EURUSD"}}});
  EXPECT_EQ(r.value, "invalid args `enabled` for command `mt5_configure`: command mt5_configure missing required key enabled");
  // Here the alias is a bare string instead of an array, so it fails on its type before its
  // content could be judged.
  r = configure({{"enabled", true}, {"pairs", {"EURUSD"}}, {"aliases", "XAUUSD=GOLD"}});
  EXPECT_EQ(r.value, "invalid args `aliases` for command `mt5_configure`: invalid type: string \"XAUUSD=GOLD\", expected a sequence");
}

TEST_F(Mt5Exchange, NoCommonFolder) {
  unsetenv("APPDATA");
  // "noCommon" comes before the pair check.
  auto r = configure({{"enabled", true}, {"pairs", {"x"}}});
  EXPECT_EQ(r.value, "noCommon");
  EXPECT_EQ(read("Broker-Demo", "EURUSD_H1.csv").value, "noCommon");
  // With no common folder a scan is still a success with an empty list, while configure and read
  // answer with an error.
  EXPECT_EQ(scan(), Json::array());
}

TEST_F(Mt5Exchange, WhatTheBridgeWritesIsScannedAndRead) {
  EXPECT_EQ(scan(), Json::array());  // a common folder without the exchange folder

  // Must come before run_round, which reports "no-config" when nothing has been configured. The
  // bridge below offers EURUSD and GOLD, so XAUUSD is met through its alias and GBPJPY ends up
  // under "missing".
  ASSERT_TRUE(configure({{"enabled", true}, {"pairs", {"EURUSD", "GBPJPY", "XAUUSD"}}, {"aliases", {"XAUUSD=GOLD"}}}).ok());
  FakeMt5Bridge bridge(common, "Broker-Demo", {"EURUSD", "GOLD"});
  // The first time, 1704189600, is 2024-01-02 10:00:00 UTC, which is the row looked for in the
  // text further down; the second bar is an hour later.
  const std::vector<FakeBar> bars = {{1704189600, 1.1, 1.2, 1.0, 1.15, 120}, {1704193200, 1.15, 1.25, 1.1, 1.2, 80}};
  bridge.set_bars("EURUSD", "H1", bars);
  // Bars are stored under the broker's symbol, but the files are named after the configured pair:
  // GOLD M15 becomes XAUUSD_M15.csv.
  bridge.set_bars("GOLD", "M15", bars);
  bridge.set_bars("GOLD", "D1", bars);
  EXPECT_EQ(bridge.run_round(1750000000), "running");
  // Files that are not candle files, and a folder with a candle file's name.
  for (const char* other : {"eurusd_H1.csv", "EURUSD_M1.csv", "EURUSD_H1.CSV", "EU_H1.csv", "EURUSD_H1.tmp", "status.tmp"})
    write_file(bridge.server_folder() / other, "x");
  fs::create_directories(bridge.server_folder() / "EURUSD_M5.csv");
  // The odd 123 ms shows that the scan reports milliseconds and does not round to seconds. It is
  // set after the round, because writing the file again would change its time.
  set_mtime_ms(bridge.server_folder() / "XAUUSD_D1.csv", 1750000000123);

  Json servers = scan();
  ASSERT_EQ(servers.size(), 1u);
  const Json& s = servers[0];
  EXPECT_EQ(s["name"], "Broker-Demo");
  // Compared as text to pin the key order too: state comes before missing, so the keys are not
  // sorted on the way through.
  EXPECT_EQ(s["status"].dump(),
            R"({"state":"running","updated":1750000000,"pairs":[{"pair":"EURUSD","symbol":"EURUSD"},{"pair":"XAUUSD","symbol":"GOLD"}],"missing":["GBPJPY"]})");
  std::vector<std::string> names;
  for (const auto& f : s["files"]) names.push_back(f["name"]);
  // The list is sorted by name, so D1 precedes M15 although its bars were set later, and none of
  // the decoys written above appears.
  EXPECT_EQ(names, (std::vector<std::string>{"EURUSD_H1.csv", "XAUUSD_D1.csv", "XAUUSD_M15.csv"}));
  EXPECT_EQ(s["files"][1]["modified"], 1750000000123u);
  EXPECT_TRUE(s["files"][0]["modified"].is_number_unsigned());

  auto r = read("Broker-Demo", "XAUUSD_M15.csv");
  ASSERT_TRUE(r.ok()) << r.value;
  EXPECT_EQ(r.value, FakeMt5Bridge::export_text(bars, 5));
  EXPECT_EQ(r.value.get<std::string>().substr(0, 8), "<DATE>\t<");
  // A literal row is checked as well, because the comparison with export_text takes its expected
  // text from the same fake that wrote the file.
  EXPECT_NE(r.value.get<std::string>().find("2024.01.02\t10:00:00\t1.10000\t1.20000\t1.00000\t1.15000\t120"), std::string::npos);

  // Folder chosen by hand: the same exchange through its Common folder.
  unsetenv("APPDATA");
  // The match includes the modification times. The empty answers that follow show that a folder
  // passed to one scan is not remembered for the next, and that null means the same as leaving it
  // out.
  EXPECT_EQ(scan({{"folder", (root / "Common").string()}}), servers);
  EXPECT_EQ(scan({{"folder", nullptr}}), Json::array());
  EXPECT_EQ(scan(), Json::array());
}

TEST_F(Mt5Exchange, ServerFoldersWithoutAGoodStatus) {
  FakeMt5Bridge bridge(common, "Alpha-Live", {});
  // A round without a configuration still leaves a status file behind, which the scan below reads
  // back with the state "no-config".
  EXPECT_EQ(bridge.run_round(100), "no-config");  // nothing configured yet
  write_file(exchange / "Beta/status.json", "{\"state\":\"running\",");  // caught half written
  write_file(exchange / "Gamma/XAUUSD_H1.csv", "x");                     // no status at all
  write_file(exchange / "Delta/status.json", "  [1, 2]\n");               // any JSON value
  write_file(exchange / "Bad\xFFName/status.json", "{}");                 // not text: skipped
  fs::create_directories(test_env().root / "linked-server");
  fs::remove_all(exchange / "Linked");
  fs::create_directory_symlink(test_env().root / "linked-server", exchange / "Linked");
  // A linked candle file is not listed either.
  write_file(test_env().root / "outside.csv", "secret");
  fs::create_symlink(test_env().root / "outside.csv", exchange / "Gamma/EURUSD_H1.csv");

  Json servers = scan();
  std::vector<std::string> names;
  for (const auto& s : servers) names.push_back(s["name"]);
  // Sorted by name, with the linked folder and the one whose name is not valid UTF-8 left out. A
  // folder with a broken or absent status stays in the list with a null status.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha-Live", "Beta", "Delta", "Gamma"}));
  EXPECT_EQ(servers[0]["status"]["state"], "no-config");
  EXPECT_EQ(servers[0]["files"], Json::array());
  EXPECT_EQ(servers[1]["status"], nullptr);
  EXPECT_EQ(servers[2]["status"], Json::parse("[1,2]"));
  EXPECT_EQ(servers[3]["status"], nullptr);
  ASSERT_EQ(servers[3]["files"].size(), 1u);
  EXPECT_EQ(servers[3]["files"][0]["name"], "XAUUSD_H1.csv");
}

TEST_F(Mt5Exchange, ReadRefusesAnythingButPlainNames) {
  write_file(exchange / "Broker/EURUSD_H1.csv", "data");
  // The explicit length of 3 keeps the zero byte and the b after it; built from the literal alone,
  // the string would end after the a.
  const std::string nul("a\0b", 3);
  // The file in Broker really exists, so "../Broker/EURUSD_H1.csv" would reach it if the path were
  // simply joined. The refusal has to come from the name itself.
  const std::pair<std::string, std::string> refused[] = {
      {"..", "EURUSD_H1.csv"}, {".", "EURUSD_H1.csv"},      {"", "EURUSD_H1.csv"},
      {"a/b", "EURUSD_H1.csv"}, {"a\\b", "EURUSD_H1.csv"}, {nul, "EURUSD_H1.csv"},
      {std::string(129, 'x'), "EURUSD_H1.csv"},
      {"Broker", "../Broker/EURUSD_H1.csv"}, {"Broker", "EURUSD_H1.txt"}, {"Broker", "EURUSD_W1.csv"},
      {"Broker", "config.json"}, {"Broker", ""},
  };
  for (const auto& [server, file] : refused) {
    auto r = read(server, file);
    EXPECT_EQ(r.status, 400) << server << " " << file;
    EXPECT_EQ(r.value, "invalid file") << server << " " << file;
  }
  // The names are checked before any folder is searched.
  unsetenv("APPDATA");
  EXPECT_EQ(read("..", "EURUSD_H1.csv").value, "invalid file");
  setenv("APPDATA", appdata.c_str(), 1);

  // A 128-byte name is a name.
  EXPECT_EQ(read(std::string(128, 'x'), "EURUSD_H1.csv").value, "No such file or directory (os error 2)");

  // Links, as the file or as the server folder, are refused.
  write_file(test_env().root / "secret/EURUSD_H1.csv", "secret");
  // Both links lead to a readable file with a valid candle name, so only a check for links can
  // refuse them. The last read shows that Broker itself is still usable.
  fs::create_symlink(test_env().root / "secret/EURUSD_H1.csv", exchange / "Broker/XAUUSD_H1.csv");
  fs::create_directory_symlink(test_env().root / "secret", exchange / "Linked");
  EXPECT_EQ(read("Broker", "XAUUSD_H1.csv").value, "invalid file");
  EXPECT_EQ(read("Linked", "EURUSD_H1.csv").value, "invalid file");
  EXPECT_EQ(read("Broker", "EURUSD_H1.csv").value, "data");
}

TEST_F(Mt5Exchange, ReadGivesTheTextAsItIs) {
  struct Case {
    std::string bytes, text;
  };
  // The literal "1.2\xFF" "3" is split because a hex escape would otherwise take the 3 as another
  // digit. The cut sequence holds two bytes of a three-byte character and yields one replacement
  // character, not two.
  const Case cases[] = {
      {"\xEF\xBB\xBF<DATE>\r\n", "\xEF\xBB\xBF<DATE>\r\n"},         // byte-order mark passed on
      {"1.2\xFF" "3", "1.2\xEF\xBF\xBD" "3"},                       // a bad byte
      {"\xE2\x82", "\xEF\xBF\xBD"},                                 // a cut sequence
      {"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},     // good text untouched
      {"", ""},
  };
  for (const auto& c : cases) {
    write_file(exchange / "Broker/EURUSD_M5.csv", c.bytes);
    auto r = read("Broker", "EURUSD_M5.csv");
    ASSERT_TRUE(r.ok()) << r.value;
    EXPECT_EQ(r.value.get<std::string>(), c.text);
  }
  EXPECT_EQ(read("Broker", "GBPUSD_M5.csv").value, "No such file or directory (os error 2)");
}

TEST_F(Mt5Exchange, StatusFilesNoBridgeWritesReadAsNull) {
  // Each server folder holds one kind of status.json; the scan answers at
  // once whatever they are, with null for those that are no bridge's.
  struct Case {
    const char* server;
    std::function<void(const fs::path&)> make;
    Json status;
  };
  const fs::path outside = test_env().root / "outside-status.json";
  // The link's target is a valid status, so a null for "Linked" can come only from its being a
  // link.
  write_file(outside, R"({"state":"running"})");
  const Case cases[] = {
      {"Deep", [](const fs::path& p) { write_file(p, nested_arrays(60'000)); }, nullptr},
      {"DeepAtLimit", [](const fs::path& p) { write_file(p, nested_arrays(shell::kMaxJsonDepth)); },
       Json::parse(nested_arrays(shell::kMaxJsonDepth))},
      {"DeepPastLimit", [](const fs::path& p) { write_file(p, nested_arrays(shell::kMaxJsonDepth + 1)); }, nullptr},
      {"Fifo", [](const fs::path& p) { make_fifo(p); }, nullptr},
      {"Folder", [](const fs::path& p) { fs::create_directories(p); }, nullptr},
      {"Linked", [&](const fs::path& p) { fs::create_symlink(outside, p); }, nullptr},
      {"Largest", [](const fs::path& p) { write_file(p, status_of_size(mt5::kMaxStatusBytes)); },
       Json::parse(status_of_size(mt5::kMaxStatusBytes))},
      {"TooLarge", [](const fs::path& p) { write_file(p, status_of_size(mt5::kMaxStatusBytes + 1)); }, nullptr},
  };
  for (const auto& c : cases) {
    // The server folder is made here because a symlink needs its parent to exist. In the "Folder"
    // case status.json is itself a directory.
    fs::create_directories(exchange / c.server);
    c.make(exchange / c.server / "status.json");
  }
  const Json servers = scan();
  // Every folder must be listed, whatever its status file is; a bad one costs the status, not the
  // entry.
  ASSERT_EQ(servers.size(), std::size(cases));
  // Looked up by name because the scan's order differs from the table's: "Largest" sorts before
  // "Linked" but comes after it above.
  std::map<std::string, Json> status;
  for (const auto& s : servers) status[s["name"]] = s["status"];
  for (const auto& c : cases)
    EXPECT_TRUE(status[c.server] == c.status) << c.server << ": " << excerpt(status[c.server].dump(), 200);
}

TEST_F(Mt5Exchange, ReadRefusesAnythingButAPlainFileOfACandleFilesSize) {
  make_fifo(exchange / "Broker/EURUSD_H1.csv");
  // One byte over the limit, the smallest size that must be refused.
  make_sparse(exchange / "Broker/EURUSD_M5.csv", mt5::kMaxCandleFileBytes + 1);
  write_file(exchange / "Broker/EURUSD_D1.csv", "<DATE>");
  fs::create_directories(exchange / "Broker/EURUSD_H4.csv");

  // The FIFO is not listed either: the scan answers with the plain files alone.
  const Json servers = scan();
  std::vector<std::string> listed;
  for (const auto& f : servers[0]["files"]) listed.push_back(f["name"]);
  // The oversized M5 file is listed all the same: the scan does not apply the size limit, and the
  // refusal comes when the file is read.
  EXPECT_EQ(listed, (std::vector<std::string>{"EURUSD_D1.csv", "EURUSD_M5.csv"}));

  const std::string too_large = "file too large: over " + std::to_string(mt5::kMaxCandleFileBytes) + " bytes";
  const std::pair<const char*, std::string> cases[] = {
      {"EURUSD_H1.csv", "invalid file"},
      {"EURUSD_H4.csv", "invalid file"},
      {"EURUSD_M5.csv", too_large},
  };
  for (const auto& [file, error] : cases) {
    auto r = read("Broker", file);
    EXPECT_EQ(r.status, 400) << file;
    // Not compared by EXPECT_EQ: a file read by mistake would be printed whole.
    EXPECT_TRUE(r.value == error) << file << ": " << excerpt(r.value.dump(), 200);
  }
  EXPECT_EQ(read("Broker", "EURUSD_D1.csv").value, "<DATE>");
}

// The same files met by the program in browser mode, over loopback HTTP as
// the page meets them: every call answers, and the program lives on.
TEST_F(Mt5Exchange, HostileFilesNeitherHoldNorEndTheProgram) {
  write_file(exchange / "Deep/status.json", nested_arrays(60'000));
  make_fifo(exchange / "Fifo/status.json");
  make_fifo(exchange / "Fifo/EURUSD_H1.csv");
  write_file(exchange / "Large/status.json", status_of_size(mt5::kMaxStatusBytes + 1));
  make_sparse(exchange / "Large/EURUSD_H1.csv", mt5::kMaxCandleFileBytes + 1);

  // Started once the files are in place and APPDATA is set, so its first scan already meets all of
  // them.
  CoreProcess core;
  httplib::Client cli("127.0.0.1", core.port());
  // Only bounds a call that never answers, which is the fault itself.
  cli.set_read_timeout(std::chrono::minutes(2));
  // A call that gets no reply, through a lost connection or the time-out, gives status 0 and a
  // null value, so it fails the comparison instead of dereferencing an empty result.
  const auto invoke = [&](const std::string& name, const Json& args) {
    auto res = cli.Post("/ipc/" + name, {{"X-Invoke-Key", core.key()}}, args.dump(), "application/json");
    return std::make_pair(res ? res->status : 0, res ? Json::parse(res->body) : Json());
  };

  auto [status, servers] = invoke("mt5_scan", Json::object());
  ASSERT_EQ(status, 200) << core.stderr_text();
  std::vector<std::string> names;
  for (const auto& s : servers) {
    names.push_back(s["name"]);
    EXPECT_TRUE(s["status"].is_null()) << s["name"] << ": " << excerpt(s["status"].dump(), 200);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Deep", "Fifo", "Large"}));

  EXPECT_EQ(invoke("mt5_read", {{"server", "Fifo"}, {"file", "EURUSD_H1.csv"}}), std::make_pair(400, Json("invalid file")));
  auto [large_status, large] = invoke("mt5_read", {{"server", "Large"}, {"file", "EURUSD_H1.csv"}});
  EXPECT_EQ(large_status, 400);
  EXPECT_TRUE(large == "file too large: over " + std::to_string(mt5::kMaxCandleFileBytes) + " bytes")
      << excerpt(large.dump(), 200);
  // An unrelated command, sent last, shows that the program still answers after the scan and both
  // refused reads.
  EXPECT_EQ(invoke("app_info", Json::object()).first, 200);
}

// Having no window to show a picker in counts as success with a null folder, not as an error.
TEST_F(Mt5Exchange, PickFolderWithoutTheWindowAnswersNoFolder) {
  auto r = call(*t, "mt5_pick_folder", Json::object());
  ASSERT_TRUE(r.ok()) << r.value;
  EXPECT_EQ(r.value, nullptr);
}

}  // namespace
