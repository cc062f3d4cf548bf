// The application protocol (embedded interface + policy header) and the
// asset protocol's scope.
#include <gtest/gtest.h>
#include <brotli/decode.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <regex>

#include "platform/percent.h"
#include "shell/asset_protocol.h"
#include "shell/assets.h"
#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::testing;

namespace {

// Gives the first header whose name matches exactly, letter case included. An absent header and
// one with an empty value both come back as "", so a comparison with "" accepts either.
std::string header(const shell::HttpResponse& r, const std::string& name) {
  for (auto& [k, v] : r.headers)
    if (k == name) return v;
  return "";
}

// Builds the source expression a script policy uses for a hash: the 32 digest bytes become 44
// base64 characters, put between 'sha256- and a closing quote. EVP_EncodeBlock also writes a
// terminating NUL, 45 bytes in all, which fits the buffer and is not counted in len.
std::string sha256_source(const std::string& bytes) {
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  unsigned char b64[64];
  int len = EVP_EncodeBlock(b64, d, 32);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), len) + "'";
}

// Maps each directive name to the rest of its text: "default-src 'self'; object-src 'none'" gives
// two entries. A repeated directive keeps only its last value, and one without a space is stored
// with its own name as value, since sp + 1 then wraps to 0.
std::map<std::string, std::string> parse_csp(const std::string& h) {
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos < h.size()) {
    size_t end = h.find("; ", pos);
    std::string part = h.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    auto sp = part.find(' ');
    out[part.substr(0, sp)] = part.substr(sp + 1);
    if (end == std::string::npos) break;
    // Steps over both characters of the separator. After a trailing "; " pos equals the size and
    // the loop ends without an empty entry.
    pos = end + 2;
  }
  return out;
}

// The last two paths name no file and still get the entry page with status 200, so a reload inside
// the interface works. The empty path counts as "/".
TEST(AppProtocol, EntryPageAndUnknownRoutesCarryThePolicy) {
  auto t = make_app();
  for (std::string path : {"/", "", "/index.html", "/settings", "/journal/new"}) {
    auto r = t->router.serve_app_asset(path);
    ASSERT_EQ(r.status, 200) << path;
    EXPECT_TRUE(header(r, "Content-Type").starts_with("text/html")) << path;
    EXPECT_NE(r.body.find("<div id=\"root\"></div>"), std::string::npos) << path;
    auto csp = parse_csp(header(r, "Content-Security-Policy"));
    // Counted before the lookups below, because operator[] would add an empty entry for any
    // directive that is missing.
    EXPECT_EQ(csp.size(), 11u) << path;
    EXPECT_EQ(csp["base-uri"], "'none'");
    EXPECT_EQ(csp["default-src"], "'self'");
    EXPECT_EQ(csp["style-src"], "'self'");
    EXPECT_EQ(csp["object-src"], "'none'");
    EXPECT_EQ(csp["connect-src"], "'self' ipc: http://127.0.0.1:1");
    EXPECT_EQ(csp["img-src"], "'self' asset: http://127.0.0.1:1 blob:");
    // Only the beginning is compared here; the full list of hashes is worked out in
    // EveryScriptHashIsInTheHeaderInOrder.
    EXPECT_TRUE(csp["script-src"].starts_with("'self' 'wasm-unsafe-eval' 'sha256-")) << csp["script-src"];
  }
}

// A file that is not there is not a route: the page would get HTML where it
// asked for a script or a style sheet. Through the router and over HTTP.
const std::string kMissingFiles[] = {"/assets/missing-abc.js", "/assets/index-old.css", "/assets/fonts/gone",
                                     "/tesseract/none.wasm",  "/favicon.ico",          "/journal/export.csv"};

// An extension is not the only sign of a file: "/assets/fonts/gone" has none and must still be
// 404, while "/journal/export.csv" must not pass for a route the way "/journal/new" does.
TEST(AppProtocol, MissingFilesAreNotFound) {
  auto t = make_app();
  for (const auto& path : kMissingFiles) {
    auto r = t->router.serve_app_asset(path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_TRUE(header(r, "Content-Type").starts_with("text/plain")) << path;
    EXPECT_EQ(header(r, "Content-Security-Policy"), "") << path;
  }
  CoreProcess core;
  httplib::Client cli("127.0.0.1", core.port());
  for (const auto& path : kMissingFiles) {
    auto r = cli.Get(path);
    // The result is false when no response arrived at all, so this has to come before r is
    // dereferenced.
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 404) << path;
    EXPECT_EQ(r->body.find("<div id=\"root\">"), std::string::npos) << path;
  }
  // A real route on the same server still gets the page, which shows that the 404s above are not
  // its answer to everything.
  auto route = cli.Get("/settings");
  ASSERT_TRUE(route);
  EXPECT_EQ(route->status, 200);
  EXPECT_TRUE(route->get_header_value("Content-Type").starts_with("text/html"));
}

// Recomputes the policy from the embedded assets: every .js entry is hashed, the hashes are
// sorted, and the joined text must equal script-src exactly. A missing, extra or differently
// ordered hash fails the test.
TEST(AppProtocol, EveryScriptHashIsInTheHeaderInOrder) {
  auto t = make_app();
  auto r = t->router.serve_app_asset("/");
  auto script_src = parse_csp(header(r, "Content-Security-Policy"))["script-src"];
  std::vector<std::string> expected;
  for (const auto& e : shell::asset_entries()) {
    std::string key = e.key;
    if (!key.ends_with(".js")) continue;
    auto bytes = shell::asset_lookup(key);
    ASSERT_TRUE(bytes);
    expected.push_back(sha256_source(std::string(*bytes)));
    // A script asset is served as a module script, without a policy header.
    auto js = t->router.serve_app_asset(key);
    EXPECT_TRUE(header(js, "Content-Type").starts_with("text/javascript")) << key;
    EXPECT_EQ(header(js, "Content-Security-Policy"), "") << key;
    EXPECT_EQ(js.body, *bytes);
  }
  // With no script found, the expected text would be just the two fixed sources and the comparison
  // would prove nothing about hashes.
  ASSERT_FALSE(expected.empty());
  // All entries share the prefix 'sha256-, so the base64 text decides the order by byte value:
  // digits, then capitals, then small letters. The order of the asset table does not matter.
  std::sort(expected.begin(), expected.end());
  std::string want = "'self' 'wasm-unsafe-eval'";
  for (auto& h : expected) want += " " + h;
  EXPECT_EQ(script_src, want);
}

// The policy allows styles from 'self' only and scripts from 'self' or by hash, so a browser would
// block inline styles and any inline script whose hash is not listed. Neither may be in the page
// to begin with.
TEST(AppProtocol, EntryPageHasNoInlineScriptOrStyle) {
  auto html = shell::asset_lookup("/index.html");
  ASSERT_TRUE(html);
  EXPECT_EQ(html->find("<style"), std::string::npos);
  EXPECT_EQ(html->find(" style="), std::string::npos);
  std::regex script("<script([^>]*)>");
  // The regex iterators point into this string, so it must be a named copy that outlives the loop.
  const std::string text(*html);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), script); it != std::sregex_iterator(); ++it) {
    EXPECT_NE((*it)[1].str().find("src="), std::string::npos) << (*it)[0];
  }
  EXPECT_EQ(html->find("data:"), std::string::npos);
}

// The entry page wears the journal's theme and zoom from its first frame: on
// its root element in a browser, the theme only in the window (whose webview
// zooms by itself).
TEST(AppProtocol, EntryPageCarriesTheJournalsLook) {
  auto t = make_app();
  // A second router over the same app and journal, which differs in leaving zoom to the webview.
  // Its root tag therefore never carries data-zoom in the cases below.
  shell::Router window(t->app, "vantorell://localhost", "window-key", shell::ZoomBy::webview);
  auto root_tag = [](const shell::Router& r) {
    auto body = r.serve_app_asset("/", true).body;
    auto at = body.find("<html");
    // Cuts from "<html" through the first ">", the + 1 keeping that bracket, so the whole tag with
    // all its attributes is compared.
    return body.substr(at, body.find('>', at) - at + 1);
  };
  const fs::path journal = app_data() / "vantorell.db";
  // SQLite keeps recent writes in the -wal and -shm files beside the database, so all three go;
  // otherwise the first check would not start without a journal.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(journal.string() + suffix);

  // A first start has no journal yet: the defaults, shown at once.
  EXPECT_EQ(root_tag(t->router), "<html lang=\"en\">");
  // A journal that cannot be read leaves the page hidden until the interface has read it.
  write_file(journal, std::string(4096, 'x'));
  EXPECT_EQ(root_tag(t->router), "<html lang=\"en\" data-appearance=\"pending\">");
  EXPECT_EQ(root_tag(window), "<html lang=\"en\" data-appearance=\"pending\">");
  // The unreadable file has to go before the load below, which then creates a fresh journal with
  // its settings table.
  fs::remove(journal);

  const Json key = "sqlite:vantorell.db";
  ASSERT_TRUE(call(*t, "plugin:sql|load", {{"db", key}}).ok());
  struct Case {
    std::string theme, zoom;  // empty: not stored
    std::string in_browser, in_window;
  };
  // Values that equal the default add no attribute: "system" gives no data-theme and zoom "1"
  // gives no data-zoom, while "0.9" does.
  const Case cases[] = {
      {"", "", "<html lang=\"en\">", "<html lang=\"en\">"},
      {"dark", "1.25", "<html lang=\"en\" data-theme=\"dark\" data-zoom=\"1.25\">", "<html lang=\"en\" data-theme=\"dark\">"},
      {"light", "1", "<html lang=\"en\" data-theme=\"light\">", "<html lang=\"en\" data-theme=\"light\">"},
      {"system", "0.9", "<html lang=\"en\" data-zoom=\"0.9\">", "<html lang=\"en\">"},
      // Stored text outside the choices never reaches the markup.
      {"\"><script>alert(1)</script>", "1.25\" onload=\"x", "<html lang=\"en\">", "<html lang=\"en\">"},
  };
  for (const auto& c : cases) {
    // Clears both rows first, so an empty field in a case means that nothing is stored, not that
    // the previous case's value is still there.
    ASSERT_TRUE(call(*t, "plugin:sql|execute",
                     {{"db", key}, {"query", "DELETE FROM settings WHERE key IN ('theme', 'ui_zoom')"}, {"values", Json::array()}})
                    .ok());
    for (const auto& [k, v] : {std::pair{"theme", c.theme}, std::pair{"ui_zoom", c.zoom}}) {
      if (v.empty()) continue;
      ASSERT_TRUE(call(*t, "plugin:sql|execute",
                       {{"db", key}, {"query", "INSERT INTO settings (key, value) VALUES ($1, $2)"}, {"values", {k, v}}})
                      .ok());
    }
    // Both routers were made before any of these rows were written, so the look has to be read
    // from the journal for each request, not kept from construction.
    EXPECT_EQ(root_tag(t->router), c.in_browser) << c.theme << " " << c.zoom;
    EXPECT_EQ(root_tag(window), c.in_window) << c.theme << " " << c.zoom;
  }
}

// Over the browser-mode host: a client that reads Brotli gets the stored bytes,
// one that does not gets them unpacked, the same on every request, however
// many ask at once.
TEST(AppProtocol, ScriptsGoOutStoredOrUnpackedAlike) {
  std::string key;
  for (const auto& e : shell::asset_entries()) {
    std::string k = e.key;
    if (k.starts_with("/assets/index-") && k.ends_with(".js")) key = k;
  }
  ASSERT_FALSE(key.empty());
  auto packed = shell::asset_packed(key);
  ASSERT_TRUE(packed);
  // Room for 16 MiB (1 << 24 bytes). The decoder reads unpacked_size as the capacity and
  // overwrites it with the real length; a script larger than this would fail the assertion.
  std::string unpacked(1 << 24, '\0');
  size_t unpacked_size = unpacked.size();
  ASSERT_EQ(BrotliDecoderDecompress(packed->size(), reinterpret_cast<const uint8_t*>(packed->data()), &unpacked_size,
                                    reinterpret_cast<uint8_t*>(unpacked.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  unpacked.resize(unpacked_size);

  CoreProcess core;
  // Makes a client of its own per call, so several threads can run it at once. Decompression is
  // off so that the body holds the bytes as they were sent and can be compared with the packed
  // asset.
  auto fetch = [&](const std::string& coding, const std::string& path) {
    httplib::Client cli("127.0.0.1", core.port());
    cli.set_decompress(false);
    auto r = cli.Get(path, httplib::Headers{{"Accept-Encoding", coding}});
    EXPECT_TRUE(r) << coding;
    // Without a reply the caller gets a default response, whose status is not 200, so its own
    // checks fail rather than a null result being read.
    return r ? *r : httplib::Response();
  };
  auto br = fetch("gzip, br", key);
  EXPECT_EQ(br.status, 200);
  EXPECT_EQ(br.get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(br.body, *packed);

  std::vector<std::future<httplib::Response>> first;
  // The launch policy forces real threads; a deferred call would run only at get(), one after
  // another. These are the first unpacked requests this process gets for the script, so they meet
  // before any earlier one could have prepared the result.
  for (int i = 0; i < 4; ++i) first.push_back(std::async(std::launch::async, fetch, "identity", key));
  std::vector<httplib::Response> plain;
  for (auto& f : first) plain.push_back(f.get());
  plain.push_back(fetch("identity", key));
  // Each file keeps its own bytes.
  auto page = fetch("identity", "/index.html");
  EXPECT_NE(page.body.find("<div id=\"root\"></div>"), std::string::npos);
  for (const auto& r : plain) {
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.get_header_value("Content-Encoding"), "");
    EXPECT_TRUE(r.get_header_value("Content-Type").starts_with("text/javascript")) << r.get_header_value("Content-Type");
    EXPECT_EQ(r.get_header_value("Content-Length"), std::to_string(unpacked.size()));
    // Compared inside EXPECT_TRUE so that a failure prints the size and not two whole scripts.
    EXPECT_TRUE(r.body == unpacked) << "body of " << r.body.size() << " bytes differs";
  }
}

// Lays out a small screenshots folder with images at two depths, a database file outside it, and a
// link inside that leads to that database. Tests may add files of their own; TearDown takes away
// only the link.
class AssetScope : public ::testing::Test {
 protected:
  void SetUp() override {
    t = make_app();
    shots = app_data() / "screenshots";
    fs::create_directories(shots / "2026" / "03");
    // Only the leading signature is real. The rest is filler, so the type has to be recognised
    // without decoding the picture.
    std::ofstream(shots / "2026" / "03" / "a.png", std::ios::binary) << "\x89PNG\r\n\x1a\nfake";
    std::ofstream(shots / "top.jpg", std::ios::binary) << "\xFF\xD8\xFFjpeg";
    std::ofstream(app_data() / "vantorell.db") << "SQLite format 3";
    // create_symlink throws if the name is taken, so a link left by an interrupted run is removed
    // first. Removing it deletes the link, not the database.
    fs::remove(shots / "escape.png");
    fs::create_symlink(app_data() / "vantorell.db", shots / "escape.png");
  }
  void TearDown() override { fs::remove(shots / "escape.png"); }
  // Encodes the path as the URL would carry it, slashes and dots included where the encoder covers
  // them, and asks the router directly without HTTP.
  shell::HttpResponse get(const std::string& abs) {
    return t->router.serve_screenshot(platform::percent::encode(abs));
  }
  std::unique_ptr<TestApp> t;
  fs::path shots;
};

TEST_F(AssetScope, FilesInsideAreServedAtAnyDepth) {
  auto r = get((shots / "2026" / "03" / "a.png").string());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "Content-Type"), "image/png");
  auto jpg = get((shots / "top.jpg").string());
  EXPECT_EQ(jpg.status, 200);
  EXPECT_EQ(header(jpg, "Content-Type"), "image/jpeg");
  // The bytes decide the type, not the name.
  std::ofstream(shots / "2026" / "03" / "named.jpg", std::ios::binary) << "\x89PNG\r\n\x1a\nfake";
  EXPECT_EQ(header(get((shots / "2026" / "03" / "named.jpg").string()), "Content-Type"), "image/png");
}

// Files another program put into the folder: nothing but an image comes out
// under the app's own origin, whatever its name.
const std::pair<const char*, const char*> kNotImages[] = {
    {"page.html", "<!DOCTYPE html><html><script>parent.postMessage(1,'*')</script></html>"},
    {"drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>"},
    {"page-named.png", "<html><script>alert(1)</script></html>"},
    {"script.js", "alert(1)"},
    {"empty.png", ""},
};

// "page-named.png" and "empty.png" show that an image name earns nothing, and the SVG is refused
// because it can carry script. The refusal must not repeat the file's content or give it a type.
TEST_F(AssetScope, OnlyImagesComeOut) {
  for (const auto& [name, content] : kNotImages) {
    std::ofstream(shots / "2026" / "03" / name, std::ios::binary) << content;
    auto r = get((shots / "2026" / "03" / name).string());
    EXPECT_EQ(r.status, 403) << name;
    EXPECT_EQ(r.body.find("script"), std::string::npos) << name;
    EXPECT_EQ(header(r, "Content-Type"), "") << name;
  }
}

// The same through the browser-mode host, as the page's image requests go.
TEST_F(AssetScope, OnlyImagesComeOutOverHttp) {
  for (const auto& [name, content] : kNotImages)
    std::ofstream(shots / "2026" / "03" / name, std::ios::binary) << content;
  CoreProcess core;
  httplib::Client cli("127.0.0.1", core.port());
  auto url = [&](const std::string& name) {
    return "/asset/" + platform::percent::encode((shots / "2026" / "03" / name).string());
  };
  for (const auto& [name, content] : kNotImages) {
    auto r = cli.Get(url(name));
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r->status, 403) << name;
    EXPECT_NE(r->get_header_value("Content-Type"), "text/html; charset=utf-8") << name;
    // nosniff keeps a browser from guessing a type out of the bytes, and it is expected on
    // refusals as well as on images.
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << name;
    EXPECT_EQ(r->body.find("script"), std::string::npos) << name;
  }
  // The genuine image from SetUp passes through the same server, so the refusals above depend on
  // content and not on the path or the host.
  auto png = cli.Get(url("a.png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->status, 200);
  EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(png->get_header_value("X-Content-Type-Options"), "nosniff");
}

// The two paths with ".." begin with the folder's own text, so comparing prefixes would let them
// through; the link has a plain path and leaves the folder only once it is resolved.
TEST_F(AssetScope, EverythingElseIsRefused) {
  for (std::string p : {
           (app_data() / "vantorell.db").string(),
           shots.string() + "/../vantorell.db",
           shots.string() + "/2026/../../vantorell.db",
           (shots / "escape.png").string(),  // a link that leads out
           shots.string(),                   // the folder itself
           std::string("/etc/passwd"),
           std::string("screenshots/2026/03/a.png"),  // not absolute
           shots.string() + "/missing.png",
       }) {
    auto r = get(p);
    EXPECT_NE(r.status, 200) << p;
    // "SQLite" is the text SetUp wrote into the database, so finding it would mean the content
    // leaked even under an error status.
    EXPECT_EQ(r.body.find("SQLite"), std::string::npos) << p;
  }
}

}  // namespace
