#pragma once
// The AI commands of the settings page: keys, server check, connection test.
#include "commands/dispatch.h"

namespace vantorell::ai {

// {provider, key} → null
commands::Outcome set_api_key_command(commands::Context&, const commands::Args&);
// {provider} → boolean
commands::Outcome has_api_key_command(commands::Context&, const commands::Args&);
// {provider} → null
commands::Outcome delete_api_key_command(commands::Context&, const commands::Args&);
// {config} → null
commands::Outcome check_ai_server_command(commands::Context&, const commands::Args&);
// {config} → milliseconds
commands::Outcome test_ai_connection_command(commands::Context&, const commands::Args&);

}  // namespace vantorell::ai
