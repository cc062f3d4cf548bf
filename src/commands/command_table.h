#pragma once
// The program's own commands: one row each with its name, run mode,
// arguments and handler. Start-up hands the table to the app, where the
// router finds a call's row as it finds a plugin's command.
#include <string_view>

#include "shell/command_args.h"

namespace vantorell::commands {

// The row of the command with this name, or null.
const shell::CommandEntry* find_command(std::string_view name);

}  // namespace vantorell::commands
