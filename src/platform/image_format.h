#pragma once
// Telling a chart picture's format by its own bytes. Names, declared types
// and the program that offered the bytes can all be wrong or hostile, so the
// screenshot save, the screenshot server and the clipboard read all judge by
// the signature alone, and all by the same one.
#include <optional>
#include <string_view>

namespace vantorell::platform {

struct ImageFormat {
  std::string_view mime;       // "image/png", "image/jpeg"
  std::string_view extension;  // "png", "jpg": the name a stored copy gets
};

// PNG by its eight-byte signature, JPEG by its start-of-image marker and the
// marker after it; nothing for anything else.
std::optional<ImageFormat> sniff_image(std::string_view bytes);

}  // namespace vantorell::platform
