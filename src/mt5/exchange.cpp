#include "mt5/exchange.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "mt5/plain_file.h"
#include "platform/utf8.h"
#include "shell/json_body.h"

namespace vantorell::mt5 {
namespace {

constexpr std::array<std::string_view, 6> kTimeframes = {"M5", "M15", "M30", "H1", "H4", "D1"};

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// status.json as one JSON value, or null when missing, unreadable or not JSON
// (a file caught half written by the bridge reads as null until next time).
// The scan runs on the thread that serves every command and the file is
// anyone's to write, so it is taken only as a plain file of bounded size and
// parsed without recursion, up to the depth call bodies may have: whatever
// later copies the value or writes it out recursively stays within the
// stack. A status nested deeper is no bridge's.
Json read_status(const fs::path& folder) {
  std::string text;
  if (read_plain_file(folder, "status.json", kMaxStatusBytes, text)) return nullptr;
  shell::ParsedBody parsed = shell::parse_json_body(text);
  if (!parsed.syntax_ok) return nullptr;
  for (const auto& fault : parsed.faults)
    if (fault.fatal) return nullptr;
  return std::move(parsed.value);
}

uint64_t modified_ms(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

// Candle files of one server folder, or nullopt when it cannot be listed.
std::optional<Json> list_candle_files(const fs::path& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  std::vector<std::pair<std::string, uint64_t>> files;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    if (!is_candle_file_name(name)) continue;  // also rules out "." and ".." and invalid text
    const fs::path full = folder / name;
    struct stat lst {};
    // Plain files only: neither folders nor links.
    if (::lstat(full.c_str(), &lst) != 0 || !S_ISREG(lst.st_mode)) continue;
    files.emplace_back(name, modified_ms(full));
  }
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json out = Json::array();
  for (auto& [name, modified] : files) {
    Json f = Json::object();
    f["name"] = name;
    f["modified"] = modified;
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace

bool is_pair_code(std::string_view code) {
  if (code.size() < 3 || code.size() > 16) return false;
  return std::all_of(code.begin(), code.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool is_alias(std::string_view alias) {
  const size_t eq = alias.find('=');
  if (eq == std::string_view::npos || !is_pair_code(alias.substr(0, eq))) return false;
  std::string_view rest = alias.substr(eq + 1);
  size_t count = 0;
  for (;;) {
    const size_t bar = rest.find('|');
    if (!is_pair_code(rest.substr(0, bar)) || ++count > 8) return false;
    if (bar == std::string_view::npos) return true;
    rest.remove_prefix(bar + 1);
  }
}

bool is_candle_file_name(std::string_view name) {
  if (!name.ends_with(".csv")) return false;
  name.remove_suffix(4);
  const size_t us = name.rfind('_');
  if (us == std::string_view::npos) return false;
  const std::string_view tf = name.substr(us + 1);
  return is_pair_code(name.substr(0, us)) && std::find(kTimeframes.begin(), kTimeframes.end(), tf) != kTimeframes.end();
}

bool is_plain_server_name(std::string_view name) {
  if (name.empty() || name.size() > 128 || name == "." || name == "..") return false;
  if (name.find_first_of(std::string_view("\0/\\", 3)) != std::string_view::npos) return false;
  return platform::utf8::valid(name);
}

std::string config_text(bool enabled, const std::vector<std::string>& pairs, const std::vector<std::string>& aliases) {
  Json cfg = Json::object();
  cfg["aliases"] = aliases;
  cfg["enabled"] = enabled;
  cfg["pairs"] = pairs;
  return cfg.dump();
}

Json scan_server_folders(const fs::path& exchange) {
  Json servers = Json::array();
  for (const auto& folder : list_subfolders(exchange)) {
    const std::string name = folder.filename().native();
    if (!platform::utf8::valid(name)) continue;
    Json status = read_status(folder);
    auto files = list_candle_files(folder);
    if (!files) continue;
    Json entry = Json::object();
    entry["name"] = name;
    entry["status"] = std::move(status);
    entry["files"] = std::move(*files);
    servers.push_back(std::move(entry));
  }
  return servers;
}

std::optional<std::string> read_exchange_file(const fs::path& exchange, const std::string& server, const std::string& file,
                                              std::string& out) {
  // The scan never lists a linked server folder or file; reading refuses
  // them too, so a link cannot lead the reader out of the exchange folder.
  return read_plain_file(exchange / server, file, kMaxCandleFileBytes, out);
}

}  // namespace vantorell::mt5
