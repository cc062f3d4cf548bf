#include "db/sql_plugin.h"

#include <future>

#include "shell/runtime.h"

namespace vantorell::db {

void register_sql_plugin(shell::App& app) {
  app.register_plugin("sql");
  std::promise<void> ready;
  shell::Runtime::get().spawn([&] { ready.set_value(); });
  ready.get_future().get();
}

}  // namespace vantorell::db
