#pragma once
#include "shell/app.h"

namespace vantorell::db {

// Registers the SQL plugin ("plugin:sql|load/execute/select/close") with the
// migration list for sqlite:vantorell.db. Its set-up waits for a task of the
// asynchronous run time, whose first use creates it.
void register_sql_plugin(shell::App& app);

}  // namespace vantorell::db
