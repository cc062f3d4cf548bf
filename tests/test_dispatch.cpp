// Command dispatch through the real router: names, argument decoding texts,
// the capability check and the shell's own commands.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "commands/shell_commands.h"
#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::testing;

namespace {

// Sends commands through a test app's router and compares the status and JSON value that come
// back; a refusal is status 400 with its text as the value. The fixture makes a new app for each
// of its tests, while the Capability tests build requests by hand because they vary the key and
// the local-page flag. The help path and mail link rules are also checked by calling their
// functions directly. Tests that open a link first clear the recorded list, then make the call,
// then read the list with opened_urls, so a link from an earlier step is not counted.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override { t = make_app(); }
  std::unique_ptr<TestApp> t;
};

TEST_F(Dispatch, AppInfoRepliesVersionAndFlavourInOrder) {
  auto r = call(*t, "app_info");
  ASSERT_TRUE(r.ok());
  // Comparing the dumped text rather than the parsed value also fixes the key order, version
  // before env.
  EXPECT_EQ(r.value.dump(), R"({"version":"1.9.0","env":"test"})");
}

TEST_F(Dispatch, SupportSystemNamesLinuxAndTheMachine) {
  auto r = call(*t, "support_system");
  ASSERT_TRUE(r.ok());
  // The values depend on the machine, so only their shape is checked: the blank after Linux shows
  // that the name is followed by something more.
  EXPECT_TRUE(r.value["os"].get<std::string>().starts_with("Linux "));
  EXPECT_FALSE(r.value["arch"].get<std::string>().empty());
  EXPECT_EQ(r.value.begin().key(), "os");
}

TEST_F(Dispatch, UnknownNamesAreNotFoundAsSent) {
  // Names are matched exactly, with no trimming, case folding or swapping of hyphen and
  // underscore. The empty name gives a text with two blanks in a row, "Command  not found".
  for (std::string name : {"App_info", "app_info ", "appinfo", "", "help-open", "plugin_sql"}) {
    auto r = call(*t, name);
    EXPECT_EQ(r.status, 400) << name;
    EXPECT_EQ(r.value, "Command " + name + " not found") << name;
  }
}

// One call and its full expected error text. The arguments are kept as JSON text and parsed just
// before the call.
struct DecodeCase {
  const char* command;
  const char* args;
  const char* error;
};

TEST_F(Dispatch, ArgumentDecodingTexts) {
  // An absent key and a value of the wrong type give different texts, and an explicit null counts
  // as a wrong type, not as absent. Numbers and booleans are quoted in the message, while a
  // sequence or map is named without its contents.
  const DecodeCase cases[] = {
      {"help_open", "{}", "invalid args `path` for command `help_open`: command help_open missing required key path"},
      {"help_open", R"({"path":5})",
       "invalid args `path` for command `help_open`: invalid type: integer `5`, expected a string"},
      {"help_open", R"({"path":null})",
       "invalid args `path` for command `help_open`: invalid type: null, expected a string"},
      {"help_open", R"({"path":true})",
       "invalid args `path` for command `help_open`: invalid type: boolean `true`, expected a string"},
      {"help_open", R"({"path":["docs"]})",
       "invalid args `path` for command `help_open`: invalid type: sequence, expected a string"},
      {"help_open", R"({"path":{"a":1}})",
       "invalid args `path` for command `help_open`: invalid type: map, expected a string"},
      {"help_open", R"({"path":1.5})",
       "invalid args `path` for command `help_open`: invalid type: floating point `1.5`, expected a string"},
      // Decoding stops at the first failure: body is never looked at.
      {"support_email", R"({"body":3})",
       "invalid args `subject` for command `support_email`: command support_email missing required key subject"},
      {"support_email", R"({"subject":"s"})",
       "invalid args `body` for command `support_email`: command support_email missing required key body"},
      {"support_email", R"({"subject":"s","body":false})",
       "invalid args `body` for command `support_email`: invalid type: boolean `false`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = call(*t, c.command, Json::parse(c.args));
    EXPECT_EQ(r.status, 400) << c.command << " " << c.args;
    EXPECT_EQ(r.value, c.error) << c.command << " " << c.args;
  }
}

TEST_F(Dispatch, RawBytesToAKeyedCommandNameTheFirstKey) {
  // A bytes payload has no keys to look up, so decoding fails on the command's first argument
  // whatever the bytes are.
  auto r = call_raw(*t, "help_open", "\x89PNG", {});
  EXPECT_EQ(r.value,
            "invalid args `path` for command `help_open`: command help_open expected a value for key path but the "
            "IPC call used a bytes payload");
}

TEST_F(Dispatch, UnknownKeysAreIgnored) {
  clear_opened();
  auto r = call(*t, "help_open", {{"path", "docs"}, {"extra", 1}});
  ASSERT_TRUE(r.ok()) << r.value;
  // A command with nothing to return still replies with JSON null.
  EXPECT_EQ(r.value, nullptr);
  auto urls = opened_urls(1);
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0], std::string(commands::kSiteBase) + "/docs");
}

TEST_F(Dispatch, CapabilityRefusalsAndGrants) {
  // Refused: the call never reaches a handler, the text names it as sent.
  for (std::string name : {"plugin:opener|open_url", "plugin:opener|open_path", "plugin:dialog|message",
                           "plugin:dialog|open", "plugin:dialog|save", "plugin:updater|check",
                           "plugin:updater|download_and_install", "plugin:window|set_title", "plugin:window|close",
                           "plugin:webview|create_webview", "plugin:sql|Select", "plugin:path|joinn"}) {
    // Each name gets the same argument, which plays no part in the refusal. Near misses such as
    // "plugin:sql|Select" and "plugin:path|joinn" get the capability text, not the "not found"
    // text that unknown names without the plugin: form get above.
    auto r = call(*t, name, {{"url", "https://example.invalid"}});
    EXPECT_EQ(r.status, 400) << name;
    EXPECT_EQ(r.value, "Command " + name + " not allowed by ACL") << name;
  }
  // Granted ones pass the check (and then reach their handler).
  auto title = call(*t, "plugin:path|join", {{"paths", {"/a", "b"}}});
  EXPECT_EQ(title.value, "/a/b");
  auto app_dir = call(*t, "plugin:path|resolve_directory", {{"directory", "AppData"}});
  EXPECT_EQ(app_dir.value, app_data().string());
}

TEST(Capability, OwnCommandsFromARemotePageAreRefused) {
  auto t = make_app();
  shell::HttpRequest req;
  req.method = "POST";
  req.path = "/ipc/app_info";
  req.headers["x-invoke-key"] = "test-key";
  req.body = "{}";
  // The key above is the right one, so the refusal comes from this flag alone.
  req.local_page = false;
  // The reply arrives through a callback that may run on another thread. The promise hands it
  // over, and get() blocks until it is there, which also keeps the captured promise alive long
  // enough.
  std::promise<shell::HttpResponse> done;
  t->router.handle(req, [&](shell::HttpResponse r) { done.set_value(r); });
  auto r = done.get_future().get();
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Json::parse(r.body), "Command app_info not allowed by ACL");
}

TEST(Capability, WrongKeyGetsNoReply) {
  auto t = make_app();
  // The empty entry stands for a request without the header at all. The others are one letter
  // short, one letter long and in the wrong case, so a prefix match or a case-blind match would
  // fail here.
  for (std::string key : {"", "test-ke", "test-keyy", "TEST-KEY"}) {
    shell::HttpRequest req;
    req.method = "POST";
    req.path = "/ipc/app_info";
    if (!key.empty()) req.headers["x-invoke-key"] = key;
    shell::HttpResponse got;
    // There is no waiting here, unlike in the test above: the checks below count on the callback
    // having run by the time handle returns.
    t->router.handle(req, [&](shell::HttpResponse r) { got = r; });
    EXPECT_TRUE(got.drop) << key;
    EXPECT_TRUE(got.body.empty());
  }
}

// --- help_open -------------------------------------------------------------

TEST(HelpPath, Grammar) {
  // A path is one of four pages, docs, privacy, support or terms, with at most one "id/" before
  // it. Only docs may go deeper, by one or two segments of lower-case letters, digits and hyphens:
  // docs/timeline/upload-2 passes and docs/a/b/c does not. An empty segment or a trailing slash is
  // refused, and "documentation" shows that a page name must match whole.
  const std::pair<const char*, bool> cases[] = {
      {"docs", true},
      {"docs/getting-started", true},
      {"docs/timeline/upload-2", true},
      {"privacy", true},
      {"support", true},
      {"terms", true},
      {"id/docs", true},
      {"id/docs/journal", true},
      {"id/support", true},
      {"docs/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true},    // 40 characters
      {"docs/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},  // 41
      {"docs/", false},
      {"docs//a", false},
      {"docs/a/b/c", false},
      {"docs/Journal", false},
      {"docs/my_page", false},
      {"id", false},
      {"id/", false},
      {"id/id/docs", false},
      {"privacy/", false},
      {"terms/more", false},
      {"", false},
      {"https://evil.example/docs", false},
      {"../docs", false},
      {"documentation", false},
  };
  for (const auto& [path, ok] : cases) EXPECT_EQ(commands::is_help_path(path), ok) << path;
}

TEST_F(Dispatch, HelpOpenOpensTheSitePageAsSentOrRefuses) {
  clear_opened();
  ASSERT_TRUE(call(*t, "help_open", {{"path", "id/docs/journal"}}).ok());
  auto urls = opened_urls(1);
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0], std::string(commands::kSiteBase) + "/id/docs/journal");

  // Cleared again because the link opened above would otherwise make the empty check below fail.
  clear_opened();
  auto bad = call(*t, "help_open", {{"path", "docs/A"}});
  EXPECT_EQ(bad.value, "not a docs page: docs/A");
  // That nothing was opened can only be shown by waiting a while, so the wait is cut to 300 ms.
  EXPECT_TRUE(opened_urls(1, std::chrono::milliseconds(300)).empty());
}

TEST_F(Dispatch, CreditsOpenOpensTheChartMakersPage) {
  clear_opened();
  ASSERT_TRUE(call(*t, "credits_open").ok());
  auto urls = opened_urls(1);
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0], commands::kChartMakerPage);
}

// --- support_email ---------------------------------------------------------

TEST(MailtoEncode, Table) {
  // A lone LF goes out as CR LF, an existing CR LF is not doubled, and a lone CR stays as it is.
  // Characters outside ASCII are encoded byte by byte, so the two bytes C3 A9 become %C3%A9. The
  // percent sign is encoded too, or a reader would take it for the start of an escape.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"a\nb", "a%0D%0Ab"},
      {"a\r\nb", "a%0D%0Ab"},
      {"a\rb", "a%0Db"},
      {"\xC3\xA9", "%C3%A9"},
      {"&=?#/+%", "%26%3D%3F%23%2F%2B%25"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(commands::mailto_encode(in), out) << in;
}

TEST(SupportMail, ClippingAndLineEnds) {
  const std::string base = "mailto:" + std::string(commands::kSupportMailbox) + "?subject=";
  // Both fields are written even when they are empty, so the link keeps one shape.
  EXPECT_EQ(commands::support_mail_link("", ""), base + "&body=");
  // CR LF in the subject becomes two blanks.
  EXPECT_EQ(commands::support_mail_link("a\r\nb", ""), base + "a%20%20b&body=");
  // 120 characters stay; 121 keep 120 and gain the ellipsis.
  std::string s120(120, 'x');
  EXPECT_EQ(commands::support_mail_link(s120, ""), base + s120 + "&body=");
  EXPECT_EQ(commands::support_mail_link(s120 + "y", ""), base + s120 + "%E2%80%A6&body=");
  // Characters, not bytes: 120 two-byte letters are not clipped.
  std::string e120, e120_sent;
  // The comma operator puts both appends in the loop body. The result is 120 letters in 240 bytes,
  // which a limit counted in bytes would have clipped.
  for (int i = 0; i < 120; ++i) e120 += "\xC3\xA9", e120_sent += "%C3%A9";
  EXPECT_EQ(commands::support_mail_link(e120, ""), base + e120_sent + "&body=");
  EXPECT_EQ(commands::support_mail_link(e120 + "x", ""), base + e120_sent + "%E2%80%A6&body=");
  // The body is counted after CR LF became LF: 750 pairs of "a\r\n" are
  // 1500 characters and stay whole, going out with CR LF again.
  std::string body;
  for (int i = 0; i < 750; ++i) body += "a\r\n";
  std::string link = commands::support_mail_link("s", body);
  // %E2%80%A6 is the ellipsis in encoded form, so its absence means that nothing was cut.
  EXPECT_EQ(link.find("%E2%80%A6"), std::string::npos);
  EXPECT_NE(link.find("a%0D%0Aa%0D%0A"), std::string::npos);
  // One more character makes 1501 and brings the ellipsis, which sets the body limit at exactly
  // 1500.
  std::string longer = body + "b";
  EXPECT_NE(commands::support_mail_link("s", longer).find("%E2%80%A6"), std::string::npos);
}

TEST_F(Dispatch, SupportEmailOpensTheMailLink) {
  clear_opened();
  ASSERT_TRUE(call(*t, "support_email", {{"subject", "Help me"}, {"body", "line1\nline2"}}).ok());
  auto urls = opened_urls(1);
  ASSERT_EQ(urls.size(), 1u);
  // A blank is sent as %20, not as a plus sign, and the single LF in the body leaves as CR LF.
  EXPECT_EQ(urls[0], "mailto:" + std::string(commands::kSupportMailbox) + "?subject=Help%20me&body=line1%0D%0Aline2");
}

// --- erase_screenshot_files ------------------------------------------------

TEST_F(Dispatch, EraseScreenshotFilesRemovesTheFolderAndIsRepeatable) {
  auto shots = app_data() / "screenshots" / "2026" / "03";
  fs::create_directories(shots);
  // The temporary stream is closed at the end of the statement, so the file is on disk before the
  // command runs.
  std::ofstream(shots / "a.png") << "x";
  // A file beside the folder, there to show that the erase stays within screenshots.
  std::ofstream(app_data() / "vantorell.db.keep") << "keep";
  ASSERT_TRUE(call(*t, "erase_screenshot_files").ok());
  EXPECT_FALSE(fs::exists(app_data() / "screenshots"));
  EXPECT_TRUE(fs::exists(app_data() / "vantorell.db.keep"));
  // The folder is already gone by now; that counts as success, not as an error.
  auto again = call(*t, "erase_screenshot_files");
  EXPECT_TRUE(again.ok());
  EXPECT_EQ(again.value, nullptr);
}

}  // namespace
