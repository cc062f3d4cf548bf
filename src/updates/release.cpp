/*
 * Turns the release manifest into a decision: no update, a newer release, or an error text.
 * parse_manifest reads the JSON strictly, throwing on malformed input, and keeps the entry for one
 * platform. validate_release then compares versions and checks the links, returning its errors as
 * text instead of throwing. The link rules rest on download_prefix, which is derived from the
 * manifest address, so both follow the same setting.
 */
#include "updates/release.h"

#include <set>
#include <stdexcept>
#include <vector>

#include "platform/http_client.h"
#include "platform/utf8.h"
#include "shell/command_args.h"
#include "shell/flavour.h"

namespace vantorell::updates {

namespace {

constexpr std::string_view kManifestPath = "/releases/latest.json";

[[noreturn]] void reader_error(const std::string& text) { throw std::runtime_error(text); }

// The JSON reader refuses a key given twice in one object: a manifest with
// two `url`s must not be read as whichever came last.
Json parse_strict(std::string_view body) {
  // A stack with one key set per open object, so the same key in sibling or nested objects is
  // allowed. Two platforms may both have a `url`; one platform may not have two.
  std::vector<std::set<std::string>> keys;
  Json::parser_callback_t cb = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) keys.emplace_back();
    else if (event == Json::parse_event_t::object_end) keys.pop_back();
    else if (event == Json::parse_event_t::key) {
      const std::string k = parsed.get<std::string>();
      if (!keys.back().insert(k).second) reader_error("duplicate field `" + k + "`");
    }
    return true;
  };
  try {
    // The duplicate-key error is a runtime_error, not a parse_error, so it passes this handler
    // unchanged, while syntax errors are converted to the same type for callers.
    return Json::parse(body.begin(), body.end(), cb);
  } catch (const Json::parse_error& e) {
    reader_error(e.what());
  }
}

const Json& field(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) reader_error(std::string("missing field `") + key + "`");
  return *it;
}
// A null value is refused as a wrong type, but an empty string is accepted here; later checks
// judge the content.
std::string text_field(const Json& obj, const char* key) {
  const Json& v = field(obj, key);
  if (!v.is_string()) reader_error(shell::invalid_type(v, "a string"));
  return v.get<std::string>();
}
void need_object(const Json& v, const char* what) {
  if (!v.is_object()) reader_error(shell::invalid_type(v, what));
}

Release read_release(const Json& v) {
  need_object(v, "struct Release");
  Release r{text_field(v, "version"), text_field(v, "date"), text_field(v, "url"), std::nullopt};
  // A missing or null `updater` means no package for installing in the program. Any other value
  // must be an object with both texts, or the manifest is refused.
  if (auto it = v.find("updater"); it != v.end() && !it->is_null()) {
    need_object(*it, "struct UpdatePackage");
    r.updater = UpdatePackage{text_field(*it, "url"), text_field(*it, "signature")};
  }
  return r;
}

bool is_hex_lower(std::string_view s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Checks the shape dddd-dd-dd, not whether the day exists in the calendar.
bool is_date(std::string_view d) {
  if (d.size() != 10) return false;
  for (size_t i = 0; i < 10; ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? d[i] != '-' : (d[i] < '0' || d[i] > '9')) return false;
  }
  return true;
}

// Arrays compare part by part as numbers, so 1.10.0 is newer than 1.9.9. Equal versions are not
// newer.
bool newer(const Version& release, const Version& running) { return release > running; }

// The program is replaced by what comes from this address: https, or plain
// http to this computer alone (a stand-in of the site). The prefix a link
// must start with comes from a setting; the scheme is judged here all the
// same, so no setting can make a file, an FTP site or a plain-http host the
// source of a new program.
bool is_secure_download(std::string_view link) {
  const platform::http::Url url(link, platform::http::Url::Schemes::Any);
  if (!url) return false;
  if (url.scheme() == "https") return true;
  const std::string host = url.host();
  return url.scheme() == "http" && (host == "127.0.0.1" || host == "localhost" || host == "[::1]");
}

}  // namespace

std::string manifest_url() {
  static const std::string built_in = std::string(shell::kReleasesUrl);
  return std::string(shell::endpoint("VANTORELL_RELEASES_URL", built_in));
}

// Swaps the manifest path for "/downloads/"; an address with a different ending is kept whole and
// extended. The closing slash matters to the prefix checks, as it keeps a longer host or folder
// name from matching.
std::string download_prefix() {
  std::string url = manifest_url();
  if (url.ends_with(kManifestPath)) url.resize(url.size() - kManifestPath.size());
  return url + "/downloads/";
}

// An unknown key gives nullopt, which makes is_package_link refuse every link for it.
std::optional<std::string_view> expected_asset_name(std::string_view key) {
  if (key == "linux-x64") return "Vantorell-linux-x64";
  if (key == "windows-x64") return "Vantorell-windows-x64-setup.exe";
  if (key == "macos-x64") return "Vantorell-macos-x64.app.tar.gz";
  if (key == "macos-arm64") return "Vantorell-macos-arm64.app.tar.gz";
  return std::nullopt;
}

std::optional<Version> parse_version(std::string_view text) {
  text = platform::utf8::trim(text);
  Version v{};
  size_t part = 0, start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    const std::string_view p = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Also guards the write to v below, which has room for three parts.
    if (part >= 3 || p.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return std::nullopt;
      const uint64_t d = static_cast<uint64_t>(c - '0');
      // Tests before multiplying, as unsigned overflow would wrap silently. With n at
      // 1844674407370955161, a next digit of 5 gives exactly UINT64_MAX and passes; a 6 is
      // refused.
      if (n > (UINT64_MAX - d) / 10) return std::nullopt;
      n = n * 10 + d;
    }
    v[part++] = n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (part != 3) return std::nullopt;
  return v;
}

bool is_update_link(std::string_view link) {
  for (unsigned char c : link)
    if (c < 33 || c > 126) return false;
  // A prefix match alone is not enough: ".." could climb out of the prefix's folder once the path
  // is resolved, and "@" can mark user information in an address.
  if (link.find("..") != std::string_view::npos || link.find('@') != std::string_view::npos) return false;
  if (link.starts_with(download_prefix())) return true;
  return link.size() >= kStorePrefix.size() && link.starts_with(kStorePrefix);
}

bool is_package_link(std::string_view link, std::string_view key) {
  const auto asset = expected_asset_name(key);
  const std::string prefix = download_prefix();
  if (!asset || !link.starts_with(prefix) || !is_secure_download(link)) return false;
  std::string_view rest = link.substr(prefix.size());
  std::vector<std::string_view> parts;
  // Empty pieces are kept, so a doubled or trailing slash changes the count and the link is
  // refused.
  for (size_t start = 0;;) {
    const size_t slash = rest.find('/', start);
    parts.push_back(rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // The path after the prefix must be 40 lowercase hex digits, 64 lowercase hex digits and the
  // platform's asset name. A query string would become part of the last piece and fail the
  // comparison.
  return parts.size() == 3 && is_hex_lower(parts[0], 40) && is_hex_lower(parts[1], 64) && parts[2] == *asset;
}

Manifest parse_manifest(std::string_view body, std::string_view key) {
  const Json doc = parse_strict(body);
  need_object(doc, "struct Manifest");
  const Json& platforms = field(doc, "platforms");
  need_object(platforms, "a map");
  Manifest m;
  // Every entry is read, so one malformed entry anywhere refuses the whole
  // document rather than being noticed only on the platform it names.
  for (auto it = platforms.begin(); it != platforms.end(); ++it) {
    Release r = read_release(it.value());
    if (it.key() == key) m.mine = std::move(r);
  }
  return m;
}

Validation validate_release(std::string_view running, const Manifest& manifest, std::string_view key) {
  // No entry for this platform counts as no update, not as an error.
  if (!manifest.mine) return std::optional<UpdateInfo>{};
  const auto app = parse_version(running);
  if (!app) return std::string("invalid app version");
  const Release& r = *manifest.mine;
  const auto release = parse_version(r.version);
  if (!release) return std::string("invalid version in the update manifest");
  // Comes before the link and date checks, so a bad link in a release that is not newer raises no
  // error.
  if (!newer(*release, *app)) return std::optional<UpdateInfo>{};
  if (!is_update_link(r.url) || !is_date(r.date)) return std::string("invalid link in the update manifest");
  // A missing or unsuitable package does not reject the release; it is still offered through its
  // link, with in-app installation off.
  const bool in_app = r.updater && !r.updater->signature.empty() && is_package_link(r.updater->url, key);
  // parse_version tolerates surrounding whitespace, so the version is trimmed here to give later
  // exact comparisons the bare number.
  return std::optional<UpdateInfo>(UpdateInfo{std::string(platform::utf8::trim(r.version)), r.date, r.url, in_app});
}

// The four keys are present in both cases; without an update the texts are null and installInApp
// is false.
Json update_info_json(const std::optional<UpdateInfo>& info) {
  Json j = Json::object();
  j["latest"] = info ? Json(info->latest) : Json(nullptr);
  j["date"] = info ? Json(info->date) : Json(nullptr);
  j["url"] = info ? Json(info->url) : Json(nullptr);
  j["installInApp"] = info ? info->install_in_app : false;
  return j;
}

}  // namespace vantorell::updates
