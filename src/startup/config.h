#pragma once
// The configuration this program is built with.
#include "shell/config.h"

namespace vantorell {

using shell::Config;

// Builds the configuration. Runs once, on the configuration thread.
Config generated_context();

}  // namespace vantorell
