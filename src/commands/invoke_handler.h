#pragma once
#include <span>

#include "shell/command_args.h"

namespace vantorell::commands {

using shell::CommandCall;
using shell::CommandEntry;

// The one entry point of the program's own commands. Returns false (and
// leaves the call untouched) when the name is not a command of the table.
bool invoke_handler(CommandCall& call);

// The whole command table, for lookups and tests.
std::span<const CommandEntry> command_table();
const CommandEntry* find_command(std::string_view name);

// Whether the command reads its JSON body itself as it runs (a Streamed
// argument), so the body is handed over as text.
bool reads_body_as_stream(std::string_view name);

}  // namespace vantorell::commands
