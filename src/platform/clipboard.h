#pragma once
// The desktop's clipboard as the window's paste needs it. WebKitGTK hands a
// page's paste event no image data at all, neither a copied picture nor a
// copied file, so the core reads the clipboard itself when the page asks.
#include <cstdint>
#include <optional>
#include <string>

namespace vantorell::platform {

struct ClipboardImage {
  std::string bytes;
  std::string type;                          // "image/png", "image/jpeg", or the file's type
  std::optional<std::string> name;           // a copied file's name
  std::optional<int64_t> modified_ms;        // a copied file's modification time
};

// The picture on the clipboard (as the copying program offered it, PNG or
// JPEG, else converted to PNG), or the first file of a copied file list.
// Nothing when the clipboard holds neither or there is no display. Waits for
// the answer; call it off the GTK main loop, which does the reading.
std::optional<ClipboardImage> read_clipboard_image();

// The largest copied file that is read.
inline constexpr uintmax_t kMaxClipboardFileBytes = 64u * 1024 * 1024;

}  // namespace vantorell::platform
