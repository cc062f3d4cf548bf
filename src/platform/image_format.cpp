/*
 * Compares only the leading bytes, so a truncated picture still passes and input under three bytes
 * never does.
 */
#include "platform/image_format.h"

namespace vantorell::platform {

std::optional<ImageFormat> sniff_image(std::string_view bytes) {
  if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return ImageFormat{"image/png", "png"};
  if (bytes.starts_with("\xFF\xD8\xFF")) return ImageFormat{"image/jpeg", "jpg"};
  return std::nullopt;
}

}  // namespace vantorell::platform
