#include "shell/start_appearance.h"

#include <sqlite3.h>

#include <array>
#include <string_view>
#include <system_error>

#include "db/database.h"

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
  try {
    auto conn = db::open_existing(journal, true);
    // Without waiting: the page is being served, and a journal busy with a
    // migration or a restore is simply read by the interface itself later.
    sqlite3_busy_timeout(conn->handle(), 0);
    StartAppearance look;
    conn->run("SELECT key, value FROM settings WHERE key IN ('theme', 'ui_zoom')", {}, [&](sqlite3_stmt* row) {
      const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
      const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
      if (!k || !v) return;
      std::string_view key(k);
      if (key == "theme") look.theme = chosen(kThemes, v);
      else if (key == "ui_zoom") look.zoom = chosen(kZooms, v);
    });
    return look;
  } catch (const db::DbError&) {
    return std::nullopt;
  }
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
