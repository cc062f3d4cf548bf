#pragma once
#include <optional>
#include <string>

#include "shell/app.h"

namespace vantorell {

// The program's start-up entry. Never returns: the process ends inside it.
[[noreturn]] void run(int argc, char** argv);

// Prepares the data folder before the first page request or command. An
// error here stops the process; every other failure is reported by setup
// itself and start-up goes on.
std::optional<std::string> setup_app(shell::App& app);

// Registers plugins and managed state in start-up order (used by run and by
// tests that build an application without a window).
void register_app(shell::App& app);

}  // namespace vantorell
