#pragma once
// The look the interface starts in, read from the journal when the entry page
// is served, so the page's first frame already wears the trader's theme and
// zoom instead of waiting for the interface's own read of the settings. The
// hosts get the read from start-up (App::start_appearance); the journal
// itself is the database's business.
#include <optional>
#include <string>

namespace vantorell::shell {

struct StartAppearance {
  std::string theme;  // "light" or "dark"; empty: the system's scheme
  std::string zoom;   // "0.9", "1.1" or "1.25"; empty: 100 %
};

// Where the zoom of the page is applied.
enum class ZoomBy {
  page,     // browser mode: the page scales itself (a stylesheet rule per level)
  webview,  // the desktop window: the webview's own zoom, set by the host
};

// The entry page with the known appearance on its root element, shown at
// once; with nothing known the page stays as built (hidden until the
// interface has applied the stored look).
std::string with_start_appearance(std::string html, const std::optional<StartAppearance>& look, ZoomBy zoom_by);

}  // namespace vantorell::shell
