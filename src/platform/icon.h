#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace vantorell::platform {

struct Icon {
  std::vector<std::uint8_t> rgba;
  int width = 0, height = 0;
};

// The program's window icon (32 × 32 RGBA), or none.
std::optional<Icon> load_window_icon();

}  // namespace vantorell::platform
