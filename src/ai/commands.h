#pragma once
// The AI commands of the settings page: keys, server check, connection test.
#include "shell/command_args.h"

namespace vantorell::ai {

// {provider, key} → null
shell::Outcome set_api_key_command(shell::Context&, const shell::Args&);
// {provider} → boolean
shell::Outcome has_api_key_command(shell::Context&, const shell::Args&);
// {provider} → null
shell::Outcome delete_api_key_command(shell::Context&, const shell::Args&);
// {config} → null
shell::Outcome check_ai_server_command(shell::Context&, const shell::Args&);
// {config} → milliseconds
shell::Outcome test_ai_connection_command(shell::Context&, const shell::Args&);

}  // namespace vantorell::ai
