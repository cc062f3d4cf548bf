#pragma once
#include "db/sqlite.h"
#include "shell/app.h"

namespace vantorell::db {

// Registers the SQL plugin ("plugin:sql|load/execute/select/close") with the
// migration list for sqlite:vantorell.db. Its set-up waits for a task of the
// asynchronous run time, whose first use creates it. The page's statements
// and batches run with the rights `page_policy` gives.
void register_sql_plugin(shell::App& app, PagePolicy page_policy = {});

}  // namespace vantorell::db
