// Updates against a loopback stand-in of the release site: reading the
// manifest, versions and links, the check, the download page, the
// connectivity probe, and the install with its signature check, progress and
// refusals. A good package replaces a copy of the program and starts it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "fakes/release_site.h"
#include "support/test_env.h"
#include "updates/minisign.h"
#include "updates/release.h"

using namespace vantorell;
using namespace vantorell::testing;
using namespace std::chrono_literals;

namespace {

// Stands in for the window: UI work runs inline, channel messages are kept.
class RecordingHost : public shell::Host {
 public:
  void post_ui(std::function<void()> fn) override { fn(); }
  void deliver_event(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mu_);
    if (event == "__channel__:progress-1") messages_.push_back(payload.dump());
    cv_.notify_all();
  }
  std::optional<std::string> set_zoom(double) override { return std::nullopt; }
  void shutdown() override {}
  std::vector<std::string> messages() {
    std::lock_guard lock(mu_);
    return messages_;
  }
  bool wait_messages(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return messages_.size() >= n; });
  }
  void clear() {
    std::lock_guard lock(mu_);
    messages_.clear();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> messages_;
};

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A copy of the program in a folder of its own, which an install may replace.
fs::path installed_copy(const std::string& folder) {
  const fs::path dir = test_env().root / folder;
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(VANTORELL_TEST_PROGRAM, dir / "vantorell");
  return dir / "vantorell";
}

// The page's install request. No reply is awaited: a successful install ends
// the process as it starts the new program, and so does a kill.
void ask_to_install(const CoreProcess& core, const std::string& version) {
  const std::string body = Json{{"version", version}, {"progress", "progress-1"}}.dump();
  raw_http(core.port(),
           "POST /ipc/update_install HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(core.port()) +
               "\r\nX-Invoke-Key: " + core.key() + "\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
           30s);
}

const std::string kDownloading = R"({"phase":"downloading","percent":null})";
const std::string kVerifying = R"({"phase":"verifying"})";
const std::string kInstalling = R"({"phase":"installing"})";

class Updates : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VANTORELL_RELEASES_URL", site.manifest_url().c_str(), 1);
    setenv("VANTORELL_UPDATER_PUBKEY", key.public_key_file_b64().c_str(), 1);
    t->app.set_host(&host);
  }
  void TearDown() override { t->app.set_host(nullptr); }

  Json release(const std::string& version, Json updater = nullptr) {
    return {{"version", version}, {"date", "2026-12-01"}, {"url", site.origin() + "/downloads/"}, {"updater", updater}};
  }
  Json package(const std::string& signature) { return {{"url", site.package_url()}, {"signature", signature}}; }
  void offer(const std::string& version, const std::string& bytes, const std::string& comment) {
    site.set_manifest(200, Json{{"platforms", {{"linux-x64", release(version, package(key.sign(bytes, comment)))}}}}.dump());
  }
  CallResult install(const std::string& version) {
    return call(*t, "update_install", {{"version", version}, {"progress", "progress-1"}});
  }

  ReleaseSite site;
  MinisignKey key;
  RecordingHost host;
  std::unique_ptr<TestApp> t = make_app();
};

TEST(UpdateVersions, DottedTriplesOnly) {
  struct Case {
    const char* text;
    std::optional<updates::Version> parsed;
  } cases[] = {
      {"1.9.0", updates::Version{1, 9, 0}},
      {" 1.10.0\t", updates::Version{1, 10, 0}},
      {"\xC2\xA0" "2.0.0", updates::Version{2, 0, 0}},
      {"007.0.1", updates::Version{7, 0, 1}},
      {"18446744073709551615.0.0", updates::Version{UINT64_MAX, 0, 0}},
      {"99999999999999999999.0.0", std::nullopt},
      {"1.9", std::nullopt},
      {"1.9.0.1", std::nullopt},
      {"1.9.a", std::nullopt},
      {"+1.9.0", std::nullopt},
      {"1..0", std::nullopt},
      {"v1.9.0", std::nullopt},
      {"1. 9.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(updates::parse_version(c.text), c.parsed) << c.text;
}

TEST_F(Updates, LinksThatMayBeOpenedOrDownloaded) {
  const std::string d = site.origin() + "/downloads/";
  struct Case {
    std::string link;
    bool update_link;
  } links[] = {
      {d + "Vantorell-2.0.0.deb", true},
      {"https://apps.microsoft.com/detail/9abc", true},
      {"https://apps.microsoft.com/", true},
      {"https://APPS.microsoft.com/detail", false},
      {site.origin() + "/", false},
      {d + "a b", false},
      {d + "../x", false},
      {d + "x@y", false},
      {d + "caf\xC3\xA9", false},
      {"http://127.0.0.1:1/downloads/x", false},
  };
  for (const auto& c : links) EXPECT_EQ(updates::is_update_link(c.link), c.update_link) << c.link;

  const std::string h40(40, 'a'), h64(64, '0');
  struct Pkg {
    std::string link;
    bool ok;
  } packages[] = {
      {d + h40 + "/" + h64 + "/Vantorell-linux-x64", true},
      {d + std::string(40, 'A') + "/" + h64 + "/Vantorell-linux-x64", false},
      {d + std::string(39, 'a') + "/" + h64 + "/Vantorell-linux-x64", false},
      {d + h40 + "/" + h64 + "/Vantorell-windows-x64-setup.exe", false},
      {d + h40 + "/" + h64 + "/Vantorell-linux-x64/", false},
      {"https://apps.microsoft.com/" + h40 + "/" + h64 + "/Vantorell-linux-x64", false},
  };
  for (const auto& c : packages) EXPECT_EQ(updates::is_package_link(c.link, "linux-x64"), c.ok) << c.link;
}

// The new program comes only over https, or plain http from this computer
// (a stand-in of the site): whatever the site's address is set to, a
// package link of another scheme or of a plain-http host is not installable.
TEST_F(Updates, APackageComesOnlyOverHttps) {
  const std::string path = "/downloads/" + std::string(40, 'a') + "/" + std::string(64, '0') + "/Vantorell-linux-x64";
  const struct {
    std::string origin;
    bool ok;
  } origins[] = {
      {"https://vantorell.example", true}, {"http://127.0.0.1:8080", true}, {"http://localhost:8080", true},
      {"http://[::1]:8080", true},         {"file:///tmp/site", false},     {"file://localhost/tmp/site", false},
      {"ftp://127.0.0.1", false},          {"ftp://vantorell.example", false}, {"http://vantorell.example", false},
  };
  for (const auto& c : origins) {
    setenv("VANTORELL_RELEASES_URL", (c.origin + "/releases/latest.json").c_str(), 1);
    EXPECT_EQ(updates::is_package_link(c.origin + path, "linux-x64"), c.ok) << c.origin;
  }
}

TEST_F(Updates, ManifestReadingIsStrict) {
  const Json good = release("2.0.0");
  Json missing_date = good;
  missing_date.erase("date");
  Json number_version = good;
  number_version["version"] = 2;
  struct Case {
    std::string body;
    std::string error;  // empty: read
  } cases[] = {
      {Json{{"platforms", {{"linux-x64", good}}}, {"notes", "extra"}}.dump(), ""},
      {Json{{"platforms", {{"linux-x64", good}, {"macos-arm64", missing_date}}}}.dump(), "missing field `date`"},
      {Json{{"platforms", {{"linux-x64", number_version}}}}.dump(), "invalid type: integer `2`, expected a string"},
      {Json{{"platforms", {{"linux-x64", release("2.0.0", {{"url", "x"}})}}}}.dump(), "missing field `signature`"},
      {R"({"platforms":{"linux-x64":{"version":"2.0.0","version":"9.9.9","date":"2026-12-01","url":"u"}}})",
       "duplicate field `version`"},
      {R"({"platforms":{}} x)", "parse error"},
      {R"({})", "missing field `platforms`"},
  };
  for (const auto& c : cases) {
    std::string error;
    try {
      updates::parse_manifest(c.body);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (c.error.empty()) EXPECT_EQ(error, "") << c.body;
    else EXPECT_NE(error.find(c.error), std::string::npos) << c.body << " -> " << error;
  }
}

TEST_F(Updates, CheckComparesWithTheRunningVersion) {
  const std::string none = R"({"latest":null,"date":null,"url":null,"installInApp":false})";
  const std::string d = site.origin() + "/downloads/";
  const Json signed_package = package(key.sign("bytes", "version:1.10.0"));
  auto with = [&](Json r) { return Json{{"platforms", {{"linux-x64", r}}}}.dump(); };
  Json bad_link = release("2.0.0");
  bad_link["url"] = "http://elsewhere.example/downloads/";
  Json old_bad_link = release("1.8.0");
  old_bad_link["url"] = "nonsense";
  Json bad_date = release("2.0.0");
  bad_date["date"] = "2026-1-01";
  Json odd_date = release("2.0.0");
  odd_date["date"] = "2026-13-45";
  Json empty_sig = release("2.0.0", package(""));
  struct Case {
    const char* what;
    std::string manifest;
    std::string reply;  // a JSON reply, or the error text
  } cases[] = {
      {"no platforms", R"({"platforms":{}})", none},
      {"other platform only", Json{{"platforms", {{"windows-x64", release("9.0.0")}}}}.dump(), none},
      {"same version", with(release("1.9.0")), none},
      {"older with a bad link", with(old_bad_link), none},
      {"newer by number", with(release(" 1.10.0 ", signed_package)),
       Json{{"latest", "1.10.0"}, {"date", "2026-12-01"}, {"url", d}, {"installInApp", true}}.dump()},
      {"newer, download only", with(release("2.0.0")),
       Json{{"latest", "2.0.0"}, {"date", "2026-12-01"}, {"url", d}, {"installInApp", false}}.dump()},
      {"newer, empty signature", with(empty_sig),
       Json{{"latest", "2.0.0"}, {"date", "2026-12-01"}, {"url", d}, {"installInApp", false}}.dump()},
      {"month 13 is only a form", with(odd_date),
       Json{{"latest", "2.0.0"}, {"date", "2026-13-45"}, {"url", d}, {"installInApp", false}}.dump()},
      {"bad version", with(release("2.0")), "invalid version in the update manifest"},
      {"bad link", with(bad_link), "invalid link in the update manifest"},
      {"bad date", with(bad_date), "invalid link in the update manifest"},
  };
  for (const auto& c : cases) {
    site.set_manifest(200, c.manifest);
    auto r = call(*t, "update_check");
    EXPECT_EQ(r.ok() ? r.value.dump() : r.value.get<std::string>(), c.reply) << c.what;
  }
}

TEST_F(Updates, ServerErrorsOfflineAndRedirectsToPlainHttp) {
  site.set_manifest(404, "gone");
  EXPECT_EQ(call(*t, "update_check").value, "update server answered 404 Not Found");
  site.set_manifest(599, "odd");
  EXPECT_EQ(call(*t, "update_check").value, "update server answered 599 <unknown status code>");
  // The probe counts any answer, even an error status, as being online.
  site.set_manifest(500, "down");
  EXPECT_EQ(call(*t, "internet_reachable").value, true);
  // A redirect may only lead to https: one to plain http is not followed.
  site.set_manifest_redirect(site.origin() + "/releases/other.json");
  EXPECT_EQ(call(*t, "update_check").value, "update server answered 302 Found");

  setenv("VANTORELL_RELEASES_URL", "http://127.0.0.1:1/releases/latest.json", 1);
  EXPECT_EQ(call(*t, "update_check").value, "offline");
  EXPECT_EQ(call(*t, "internet_reachable").value, false);
}

TEST_F(Updates, OpenOnlyUpdateLinks) {
  clear_opened();
  const std::string link = site.origin() + "/downloads/Vantorell-2.0.0.deb";
  EXPECT_EQ(call(*t, "update_open", {{"url", site.origin() + "/"}}).value, "not an update link");
  auto r = call(*t, "update_open", {{"url", link}});
  ASSERT_TRUE(r.ok()) << r.value;
  EXPECT_EQ(r.value, nullptr);
  EXPECT_EQ(opened_urls(1), std::vector<std::string>{link});
}

// Packages that must never be installed: each is refused after it has been
// downloaded (or while it is), and the program is never touched; the test
// process itself is the program here, so a replacement would show at once.
TEST_F(Updates, InstallRefusesWhatDoesNotVerify) {
  const std::string bytes(4000, 'p');
  MinisignKey other;
  struct Case {
    const char* what;
    std::string signature;
    ReleaseSite::Delivery delivery;
    std::string error;
    std::vector<std::string> messages;
  } cases[] = {
      {"tampered package", key.sign(bytes + "x", "version:2.0.0"), ReleaseSite::Delivery::Whole,
       "the package signature does not verify", {kDownloading, R"({"phase":"downloading","percent":100})", kVerifying}},
      {"another key", other.sign(bytes, "version:2.0.0"), ReleaseSite::Delivery::Chunked,
       "the package was signed with another key", {kDownloading, kVerifying}},
      {"signed for another version", key.sign(bytes, "timestamp:1\tversion:1.9.9"), ReleaseSite::Delivery::Chunked,
       "the signature does not name version 2.0.0", {kDownloading, kVerifying}},
      {"trusted comment edited to name this version",
       key.sign_with_edited_comment(bytes, "timestamp:1\tversion:1.9.9", "timestamp:1\tversion:2.0.0"),
       ReleaseSite::Delivery::Chunked, "the signature's trusted comment does not verify", {kDownloading, kVerifying}},
      {"redirected download", key.sign(bytes, "version:2.0.0"), ReleaseSite::Delivery::Redirect,
       "download failed: the server answered 302 Found", {kDownloading}},
  };
  for (const auto& c : cases) {
    host.clear();
    site.set_manifest(200, Json{{"platforms", {{"linux-x64", release("2.0.0", package(c.signature))}}}}.dump());
    site.set_package(bytes, c.delivery);
    auto r = install("2.0.0");
    EXPECT_EQ(r.value, c.error) << c.what;
    EXPECT_EQ(host.messages(), c.messages) << c.what;
  }
  // A download cut short replaces nothing either.
  host.clear();
  offer("2.0.0", bytes, "version:2.0.0");
  site.set_package(bytes, ReleaseSite::Delivery::CutShort);
  auto r = install("2.0.0");
  EXPECT_TRUE(r.value.get<std::string>().starts_with("download failed: ")) << r.value;
  EXPECT_EQ(host.messages().back(), R"({"phase":"downloading","percent":50})");
}

TEST_F(Updates, InstallNeedsTheOfferedVersionAndOneAtATime) {
  const std::string bytes(4000, 'p');
  offer("2.0.0", bytes, "version:2.0.0");
  for (const char* asked : {"2.0.1", " 2.0.0", "1.9.0"}) EXPECT_EQ(install(asked).value, "the available update changed") << asked;
  site.set_manifest(200, Json{{"platforms", {{"linux-x64", release("2.0.0")}}}}.dump());
  EXPECT_EQ(install("2.0.0").value, "the available update changed");
  setenv("VANTORELL_RELEASES_URL", "http://127.0.0.1:1/releases/latest.json", 1);
  EXPECT_EQ(install("2.0.0").value, "offline");
  EXPECT_TRUE(host.messages().empty());
  EXPECT_EQ(site.package_requests(), 0);

  // A second install while the first is downloading fails at once; the first
  // goes on, reporting each new percent once, in order.
  setenv("VANTORELL_RELEASES_URL", site.manifest_url().c_str(), 1);
  MinisignKey other;
  site.set_manifest(200, Json{{"platforms", {{"linux-x64", release("2.0.0", package(other.sign(bytes, "version:2.0.0")))}}}}.dump());
  site.set_package(bytes, ReleaseSite::Delivery::HeldPieces);
  auto first = std::async(std::launch::async, [&] { return install("2.0.0"); });
  ASSERT_TRUE(host.wait_messages(1));
  EXPECT_EQ(install("2.0.0").value, "update already in progress");
  for (int piece = 1; piece <= 4; ++piece) {
    site.release_piece();
    ASSERT_TRUE(host.wait_messages(size_t(piece) + 1));
  }
  EXPECT_EQ(first.get().value, "the package was signed with another key");
  EXPECT_EQ(host.messages(), (std::vector<std::string>{kDownloading, R"({"phase":"downloading","percent":25})",
                                                      R"({"phase":"downloading","percent":50})",
                                                      R"({"phase":"downloading","percent":75})",
                                                      R"({"phase":"downloading","percent":100})", kVerifying}));
}

// The whole road in a copy of the program: the page asks, the package is
// downloaded and verified, the copy is replaced in place and started again
// with the same arguments. The package here is a small program that records
// how it was started.
TEST_F(Updates, AGoodPackageReplacesTheProgramAndStartsIt) {
  const fs::path program = installed_copy("installed");
  const fs::path dir = program.parent_path();
  const fs::path marker = dir / "started";
  const std::string package_bytes = "#!/bin/sh\necho \"2.0.0 $*\" > '" + marker.string() + "'\n";
  offer("2.0.0", package_bytes, "timestamp:1\tfile:Vantorell-linux-x64\tversion:2.0.0");
  site.set_package(package_bytes, ReleaseSite::Delivery::Whole);
  const std::string old_bytes = read_file(program);

  CoreProcess core({}, program.string());
  ask_to_install(core, "2.0.0");
  EXPECT_EQ(core.wait_exit(30s), 0);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(read_file(marker), "2.0.0 --serve --port 0\n");
  EXPECT_EQ(read_file(program), package_bytes);
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(read_file(program.string() + ".previous"), old_bytes);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"started", "vantorell", "vantorell.previous"}));
  fs::remove_all(dir);
}

// An install killed while it writes the new program leaves a partial copy
// beside the program; the next start removes it, and nothing else. The kill
// is the kernel's file-size limit, which ends the process inside that very
// write once the copy reaches the limit.
TEST_F(Updates, APartialCopyOfAKilledInstallIsGoneAfterTheNextStart) {
  const fs::path program = installed_copy("installed-killed");
  const fs::path dir = program.parent_path();
  const std::string old_bytes = read_file(program);
  // Names a start must leave alone: another program's copy, other shapes of
  // the name, and a link of the very shape (a link is never the program's
  // own, and what it points to stays as it is).
  const fs::path not_ours = test_env().root / "not-ours";
  write_file(not_ours, "kept");
  for (const char* name : {".other.update-abc123", ".vantorell.update-abc1234", "vantorell.update-abc123"})
    write_file(dir / name, "kept");
  fs::create_symlink(not_ours, dir / ".vantorell.update-link12");
  const std::vector<std::string> before = names_in(dir);

  const std::string package_bytes(4 << 20, 'n');
  offer("2.0.0", package_bytes, "version:2.0.0");
  site.set_package(package_bytes, ReleaseSite::Delivery::Whole);
  // Small enough that the 4 MB program cannot be written, large enough for
  // everything the program writes before it.
  const fs::path limited = test_env().root / "limited-start";
  write_file(limited, "#!/bin/sh\nulimit -c 0\nulimit -f 1024\nexec '" + program.string() + "' \"$@\"\n");
  fs::permissions(limited, fs::perms::owner_all);
  {
    CoreProcess core({}, limited.string());
    ask_to_install(core, "2.0.0");
    EXPECT_EQ(core.wait_exit(30s), -1);  // ended by a signal, not by an exit
  }
  std::vector<std::string> partial;
  for (const auto& name : names_in(dir))
    if (std::find(before.begin(), before.end(), name) == before.end()) partial.push_back(name);
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_TRUE(partial[0].starts_with(".vantorell.update-")) << partial[0];
  EXPECT_LT(fs::file_size(dir / partial[0]), package_bytes.size());

  // A copy that an install is still writing holds its lock and stays.
  const fs::path being_written = dir / ".vantorell.update-live01";
  write_file(being_written, "partial");
  const int held = ::open(being_written.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  { CoreProcess again({}, program.string()); }
  EXPECT_TRUE(fs::exists(being_written));
  ::close(held);
  fs::remove(being_written);
  EXPECT_EQ(names_in(dir), before);
  EXPECT_EQ(read_file(program), old_bytes);
  EXPECT_EQ(read_file(not_ours), "kept");
  fs::remove_all(dir);
  fs::remove(limited);
}

}  // namespace
