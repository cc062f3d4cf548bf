#include "platform/icon.h"

namespace vantorell::platform {

// The mark is drawn rather than decoded: a rounded teal square with three
// rising candle bodies, the same shape as the interface's logo.
std::optional<Icon> load_window_icon() {
  Icon icon;
  icon.width = icon.height = 32;
  icon.rgba.assign(32 * 32 * 4, 0);
  auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    auto* p = &icon.rgba[(y * 32 + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      int dx = x < 4 ? 4 - x : (x > 27 ? x - 27 : 0), dy = y < 4 ? 4 - y : (y > 27 ? y - 27 : 0);
      if (dx * dx + dy * dy <= 16) put(x, y, 13, 148, 136);
    }
  const int bars[3][2] = {{18, 26}, {12, 26}, {6, 26}};
  for (int i = 0; i < 3; ++i)
    for (int y = bars[i][0]; y < bars[i][1]; ++y)
      for (int x = 7 + i * 7; x < 11 + i * 7; ++x) put(x, y, 255, 255, 255);
  return icon;
}

}  // namespace vantorell::platform
