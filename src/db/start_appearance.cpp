#include "db/start_appearance.h"

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <string_view>
#include <system_error>

#include "db/database.h"

namespace vantorell::db {
namespace {

// The entry page waits for this read: past it, the page is served as built
// and the interface applies the look itself.
constexpr std::chrono::seconds kReadLimit{1};
constexpr int kLargestValue = 4096;

constexpr std::array<std::string_view, 2> kThemes = {"light", "dark"};
constexpr std::array<std::string_view, 3> kZooms = {"0.9", "1.1", "1.25"};

template <size_t N>
std::string chosen(const std::array<std::string_view, N>& choices, std::string_view value) {
  for (auto c : choices)
    if (c == value) return std::string(c);
  return "";
}

}  // namespace

std::optional<shell::StartAppearance> read_start_appearance(const std::filesystem::path& journal) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto status = fs::status(journal, ec);
  if (!fs::exists(status)) {
    if (ec && ec != std::errc::no_such_file_or_directory) return std::nullopt;
    return shell::StartAppearance{};
  }
  // Only a file that already holds a database is opened. The engine takes
  // an empty or foreign file for a journal without data, and the -wal and
  // -shm beside it for stale ones, which it removes: they may hold the
  // trader's latest entries. A pipe or a folder is never opened at all.
  if (!fs::is_regular_file(status) || !begins_as_database(journal)) return std::nullopt;
  try {
    auto conn = open_existing(journal, true);
    sqlite3* handle = conn->handle();
    // Without waiting: the page is being served, and a journal busy with a
    // migration or a restore is simply read by the interface itself later.
    sqlite3_busy_timeout(handle, 0);
    // Reading leaves the logs as they are, whoever closes last.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // The two values are a few bytes; nothing larger is built.
    sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, kLargestValue);
    shell::StartAppearance look;
    conn->read_own_table("settings", "SELECT key, value FROM main.settings WHERE key IN ('theme', 'ui_zoom')",
                         [&](sqlite3_stmt* row) {
                           const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
                           const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
                           if (!k || !v) return;
                           std::string_view key(k);
                           if (key == "theme") look.theme = chosen(kThemes, v);
                           else if (key == "ui_zoom") look.zoom = chosen(kZooms, v);
                         },
                         kReadLimit);
    return look;
  } catch (const DbError&) {
    return std::nullopt;
  }
}

}  // namespace vantorell::db
