#include "shell/start_appearance.h"

#include <sqlite3.h>

#include <array>
#include <string_view>
#include <system_error>

namespace vantorell::shell {
namespace {

constexpr std::array<std::string_view, 2> kThemes = {"light", "dark"};
constexpr std::array<std::string_view, 3> kZooms = {"0.9", "1.1", "1.25"};

template <size_t N>
std::string chosen(const std::array<std::string_view, N>& choices, std::string_view value) {
  for (auto c : choices)
    if (c == value) return std::string(c);
  return "";
}

}  // namespace

std::optional<StartAppearance> read_start_appearance(const std::filesystem::path& journal) {
  std::error_code ec;
  if (!std::filesystem::exists(journal, ec)) {
    if (ec) return std::nullopt;
    return StartAppearance{};
  }
  sqlite3* db = nullptr;
  // Read-only and without waiting: the page is being served, and a journal
  // busy with a migration is simply read by the interface itself later.
  if (sqlite3_open_v2(journal.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return std::nullopt;
  }
  std::optional<StartAppearance> out;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT key, value FROM settings WHERE key IN ('theme', 'ui_zoom')", -1, &stmt,
                         nullptr) == SQLITE_OK) {
    StartAppearance look;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
      if (!k || !v) continue;
      std::string_view key(k);
      if (key == "theme") look.theme = chosen(kThemes, v);
      else if (key == "ui_zoom") look.zoom = chosen(kZooms, v);
    }
    if (rc == SQLITE_DONE) out = look;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

std::string with_start_appearance(std::string html, const std::optional<StartAppearance>& look, ZoomBy zoom_by) {
  if (!look) return html;
  constexpr std::string_view pending = " data-appearance=\"pending\"";
  auto root = html.find("<html");
  if (root == std::string::npos) return html;
  auto end = html.find('>', root);
  auto at = html.find(pending, root);
  if (at == std::string::npos || at > end) return html;
  // Only values from the fixed lists above ever reach the markup.
  std::string attrs;
  if (!look->theme.empty()) attrs += " data-theme=\"" + look->theme + "\"";
  if (zoom_by == ZoomBy::page && !look->zoom.empty()) attrs += " data-zoom=\"" + look->zoom + "\"";
  html.replace(at, pending.size(), attrs);
  return html;
}

}  // namespace vantorell::shell
