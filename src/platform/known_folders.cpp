/*
 * Finds the user's folders from the environment first, then from the password database or
 * user-dirs.dirs, and formats system errors. The folder lookups rest on home_dir unless an
 * absolute XDG_DATA_HOME settles the matter, so without a home they return nothing. Nothing is
 * cached, and no folder is created or checked for existence.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace vantorell::platform {
namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  // A relative or empty value counts as unset, as the XDG specification asks.
  const char* v = std::getenv(name);
  if (v && *v == '/') return std::filesystem::path(v);
  return std::nullopt;
}

// Reads XDG_<NAME>_DIR from user-dirs.dirs ("$HOME/Documents" form). Read
// fresh every time so tests can point HOME / XDG_CONFIG_HOME elsewhere.
std::optional<std::filesystem::path> user_dir(const char* key, const char* fallback) {
  auto home = home_dir();
  if (!home) return std::nullopt;
  auto config = env_path("XDG_CONFIG_HOME").value_or(*home / ".config");
  std::ifstream in(config / "user-dirs.dirs");
  std::string line, want = std::string("XDG_") + key + "_DIR=";
  while (std::getline(in, line)) {
    if (!line.starts_with(want)) continue;
    std::string v = line.substr(want.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // relative_path drops the leading slash, since joining an absolute path would discard home:
    // "$HOME/Papers" leaves "/Papers", which becomes Papers under home.
    if (v.starts_with("$HOME")) return *home / std::filesystem::path(v.substr(5)).relative_path();
    if (!v.empty() && v.front() == '/') return std::filesystem::path(v);
  }
  // Reached also when the file is missing or no matching entry is absolute or under $HOME.
  return *home / fallback;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (auto h = env_path("HOME")) return h;
  if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> data_home() {
  if (auto d = env_path("XDG_DATA_HOME")) return d;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

std::optional<std::filesystem::path> documents_dir() { return user_dir("DOCUMENTS", "Documents"); }
std::optional<std::filesystem::path> downloads_dir() { return user_dir("DOWNLOAD", "Downloads"); }

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  // These two categories carry errno values on Linux; another category's number would mean nothing
  // to strerror.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) return os_error_text(ec.value());
  return ec.message();
}

}  // namespace vantorell::platform
