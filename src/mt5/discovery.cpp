#include "mt5/discovery.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/known_folders.h"

namespace vantorell::mt5 {
namespace {

// Components of a path as byte strings; an absolute path starts with "/" so
// that it never equals a relative one. Empty pieces (doubled or trailing
// separators) are dropped.
std::vector<std::string> components(const fs::path& p) {
  const std::string& s = p.native();
  std::vector<std::string> out;
  if (!s.empty() && s.front() == '/') out.emplace_back("/");
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// The last component, ignoring trailing separators.
std::string name_of(const fs::path& p) {
  auto parts = components(p);
  return parts.empty() ? std::string() : parts.back();
}

fs::path without_trailing_separators(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

void scan_terminal_root(const fs::path& root, TerminalFolders& out) {
  if (!is_real_folder(root)) return;
  for (const auto& sub : list_subfolders(root)) {
    // Only the exact name: a folder called "common" is a terminal candidate.
    if (name_of(sub) == "Common") {
      if (!out.common) out.common = sub / "Files";
    } else if (is_real_folder(sub / "MQL5")) {
      out.terminals.push_back(sub / "MQL5");
    }
  }
}

// The Wine prefixes whose drive_c may hold terminals: the one the macOS
// application keeps, then the default prefix of Wine on Linux.
std::vector<fs::path> wine_drives(const fs::path& home) {
  return {home / "Library/Application Support/net.metaquotes.wine.metatrader5/drive_c", home / ".wine/drive_c"};
}

}  // namespace

bool is_real_folder(const fs::path& p) {
  if (p.empty()) return false;
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  struct stat lst {};
  // A failed link test counts as "no link".
  if (::lstat(p.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) return false;
  return true;
}

bool is_file(const fs::path& p) {
  if (p.empty()) return false;
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool path_less(const fs::path& a, const fs::path& b) {
  // std::string compares bytes as unsigned char, which is the order wanted.
  return components(a) < components(b);
}

bool path_equal(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

std::vector<fs::path> list_subfolders(const fs::path& folder) {
  std::vector<fs::path> out;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return out;
  while (const dirent* e = ::readdir(dir.get())) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    fs::path full = folder / e->d_name;
    if (is_real_folder(full)) out.push_back(std::move(full));
  }
  if (out.size() >= 2) std::sort(out.begin(), out.end(), path_less);
  return out;
}

unsigned terminal_rank(const fs::path& root) {
  unsigned rank = 0;
  const fs::path exchange = root / "Common" / "Files" / "Vantorell";
  if (is_real_folder(root / "Common") && is_real_folder(root / "Common" / "Files") && is_real_folder(exchange)) {
    for (const auto& server : list_subfolders(exchange)) {
      if (is_file(server / "status.json")) {
        rank += 2;
        break;
      }
    }
  }
  for (const auto& sub : list_subfolders(root)) {
    if (name_of(sub) == "Common") continue;
    if (is_file(sub / "origin.txt") || is_real_folder(sub / "MQL5")) {
      rank += 1;
      break;
    }
  }
  return rank;
}

Discovery find_terminals(const std::optional<std::string>& chosen) {
  Discovery d;
  auto home = platform::home_dir();
  if (!home) {
    d.error = "unknown path";
    return d;
  }
  const char* appdata = std::getenv("APPDATA");
  TerminalFolders& out = d.folders;

  // The order of the places below decides which common folder wins; the
  // terminal list is re-sorted at the end whatever the order.
  if (chosen && !chosen->empty()) {
    const fs::path folder = without_trailing_separators(*chosen);
    if (is_real_folder(folder)) {
      const std::string name = name_of(folder);
      const fs::path parent = folder.parent_path();
      if (name == "Common") {
        out.common = folder / "Files";
      } else if (name == "Files" && !parent.empty() && name_of(parent) == "Common") {
        out.common = folder;
      } else if (is_real_folder(folder / "MQL5")) {
        out.terminals.push_back(folder / "MQL5");
        // The chosen terminal's siblings and their common folder come along.
        if (!parent.empty()) scan_terminal_root(parent, out);
      }
    }
  }

  const auto drives = wine_drives(*home);
  // Installations that keep their data beside the program (portable mode).
  for (const auto& drive : drives) {
    for (const char* programs : {"Program Files", "Program Files (x86)"}) {
      fs::path mql5 = drive / programs / "MetaTrader 5" / "MQL5";
      if (is_real_folder(mql5)) out.terminals.push_back(std::move(mql5));
    }
  }

  // Per-user terminals roots inside the prefixes; the root whose bridge
  // already reports is scanned first so its common folder wins.
  std::vector<std::pair<unsigned, fs::path>> roots;
  for (const auto& drive : drives)
    for (const auto& user : list_subfolders(drive / "users"))
      roots.emplace_back(0, user / "AppData/Roaming/MetaQuotes/Terminal");
  if (roots.size() >= 2) {
    for (auto& r : roots) r.first = terminal_rank(r.second);
    std::stable_sort(roots.begin(), roots.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  }
  for (const auto& r : roots) scan_terminal_root(r.second, out);

  if (appdata) scan_terminal_root(fs::path(appdata) / "MetaQuotes" / "Terminal", out);

  if (out.terminals.size() >= 2) {
    std::stable_sort(out.terminals.begin(), out.terminals.end(), path_less);
    out.terminals.erase(std::unique(out.terminals.begin(), out.terminals.end(), path_equal), out.terminals.end());
  }
  return d;
}

}  // namespace vantorell::mt5
