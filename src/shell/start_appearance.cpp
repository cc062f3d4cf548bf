/*
 * Swaps the pending mark in the page's root tag for the stored theme and zoom, or returns the page
 * unchanged.
 */
#include "shell/start_appearance.h"

#include <string_view>

namespace vantorell::shell {

std::string with_start_appearance(std::string html, const std::optional<StartAppearance>& look, ZoomBy zoom_by) {
  if (!look) return html;
  constexpr std::string_view pending = " data-appearance=\"pending\"";
  auto root = html.find("<html");
  if (root == std::string::npos) return html;
  auto end = html.find('>', root);
  auto at = html.find(pending, root);
  // A match beyond the root tag's closing bracket belongs to other markup.
  if (at == std::string::npos || at > end) return html;
  // Only values from the read's fixed lists (db/start_appearance.cpp) ever
  // reach the markup.
  std::string attrs;
  if (!look->theme.empty()) attrs += " data-theme=\"" + look->theme + "\"";
  // Left out for ZoomBy::webview, where the host already zooms and the page would scale twice.
  if (zoom_by == ZoomBy::page && !look->zoom.empty()) attrs += " data-zoom=\"" + look->zoom + "\"";
  html.replace(at, pending.size(), attrs);
  return html;
}

}  // namespace vantorell::shell
