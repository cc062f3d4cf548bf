#pragma once
#include <optional>

#include "startup/config.h"

namespace vantorell::platform {
// The program's window icon (32 × 32 RGBA), or none.
std::optional<shell::Icon> load_window_icon();
}
