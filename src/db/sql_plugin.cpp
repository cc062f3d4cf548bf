#include "db/sql_plugin.h"

#include <malloc.h>

#include <future>

#include "commands/dispatch.h"
#include "db/database.h"
#include "db/statement_series.h"
#include "shell/runtime.h"

namespace vantorell::db {
namespace {

using shell::App;
using shell::CommandCall;
using shell::Outcome;

// A query whose rows would take more memory than this is refused rather
// than built: a recursive query can produce rows without end. The journal's
// largest real answers (years of candles) take a small part of it.
constexpr size_t kMaxSelectReplyBytes = size_t{256} << 20;
constexpr const char* kReplyTooLarge = "the query's result is too large to send";

const Json* field(const CommandCall& call, const char* key) {
  if (call.is_raw()) return nullptr;
  const Json& p = std::get<Json>(call.payload);
  if (!p.is_object()) return nullptr;
  auto it = p.find(key);
  return it == p.end() ? nullptr : &*it;
}

// Plugin arguments are decoded the way the command table decodes the
// program's own commands, so both fail with the same texts.
std::optional<std::string> require(const CommandCall& call, std::string_view command, const char* key,
                                   bool (Json::*is)() const noexcept, std::string_view expected) {
  const std::string cmd(command);
  if (call.is_raw()) {
    return commands::invalid_args(key, cmd,
                                  "command " + cmd + " expected a value for key " + key +
                                      " but the IPC call used a bytes payload");
  }
  const Json* v = field(call, key);
  if (!v) return commands::invalid_args(key, cmd, "command " + cmd + " missing required key " + key);
  if (!(v->*is)()) return commands::invalid_args(key, cmd, commands::invalid_type(*v, expected));
  return std::nullopt;
}

// Values of a single query or statement of the page: a number is bound as a
// 64-bit float, a string as text, null as NULL, and anything else (a flag, an
// array, an object) as its JSON text. Batches bind flags differently.
std::vector<BoundValue> query_values(const Json& values) {
  std::vector<BoundValue> out;
  out.reserve(values.size());
  for (const Json& v : values) {
    if (v.is_null()) out.emplace_back(Null{});
    else if (v.is_string()) out.emplace_back(v.get<std::string>());
    else if (v.is_number()) out.emplace_back(v.get<double>());
    else out.emplace_back(v.dump());
  }
  return out;
}

Outcome sql_load(App& app, CommandCall& call) {
  if (auto err = require(call, "load", "db", &Json::is_string, "a string")) return Outcome::failure(*err);
  return Outcome::success(load(app, field(call, "db")->get<std::string>()));
}

// Looks the database up under the registry's read lock, which stays held
// while the statement runs (a load of the same key waits for it).
template <class Fn>
Outcome with_database(App& app, CommandCall& call, std::string_view command, Fn&& fn) {
  for (auto [key, is, expected] : {std::tuple{"db", &Json::is_string, "a string"},
                                   std::tuple{"query", &Json::is_string, "a string"},
                                   std::tuple{"values", &Json::is_array, "a sequence"}}) {
    if (auto err = require(call, command, key, is, expected)) return Outcome::failure(*err);
  }
  const std::string key = field(call, "db")->get<std::string>();
  Databases* dbs = databases(app);
  auto reader = dbs ? dbs->read(key) : Databases::Reader({}, nullptr);
  if (!reader) return Outcome::failure("database " + excerpt(key) + " not loaded");
  auto conn = reader->acquire();
  return fn(*conn, field(call, "query")->get<std::string>(), query_values(*field(call, "values")));
}

Outcome execute_now(App& app, CommandCall& call) {
  return with_database(app, call, "execute", [](Connection& conn, const std::string& query,
                                                 const std::vector<BoundValue>& values) {
    int64_t affected = conn.run_for_page(query, values);
    return Outcome::success(Json::array({affected, conn.last_insert_rowid()}));
  });
}

// The header that places a statement in an ordered series (see
// db/statement_series.h).
constexpr const char* kSeriesHeader = "x-sql-series";

Outcome sql_execute(App& app, CommandCall& call) {
  auto header = call.headers.find(kSeriesHeader);
  if (header == call.headers.end()) return execute_now(app, call);
  auto at = parse_series_place(header->second);
  if (!at) return Outcome::failure("invalid X-Sql-Series header: expected <id>:<place>");
  auto* series = app.try_state<StatementSeries>();
  if (auto refusal = series->await_turn(*at)) return Outcome::failure(*refusal);
  // Whatever happens to the statement, the next of the series learns of it.
  struct Turn {
    StatementSeries& series;
    const SeriesPlace& at;
    bool ok = false;
    ~Turn() { series.done(at, ok); }
  } turn{*series, *at};
  Outcome out = execute_now(app, call);
  turn.ok = out.ok;
  return out;
}

Outcome sql_select(App& app, CommandCall& call) {
  return with_database(app, call, "select", [](Connection& conn, const std::string& query,
                                                const std::vector<BoundValue>& values) {
    Json rows = Json::array();
    size_t reply_bytes = 0;
    conn.run_for_page(query, values, [&](sqlite3_stmt* stmt) {
      Json row = Json::object();
      const int n = sqlite3_column_count(stmt);
      for (int c = 0; c < n; ++c) {
        // Counted before the value becomes JSON: every byte of a blob
        // becomes a JSON number of its own.
        const auto bytes = static_cast<size_t>(sqlite3_column_bytes(stmt, c));
        reply_bytes += sizeof(Json) * 2 + (sqlite3_column_type(stmt, c) == SQLITE_BLOB ? sizeof(Json) * bytes : bytes);
        if (reply_bytes > kMaxSelectReplyBytes) throw DbError(kReplyTooLarge);
        row[sqlite3_column_name(stmt, c)] = column_json(stmt, c);
      }
      rows.push_back(std::move(row));
    });
    return Outcome::success(std::move(rows));
  });
}

Outcome sql_close(App& app, CommandCall& call) {
  Databases* dbs = databases(app);
  const Json* db = field(call, "db");
  if (!db || db->is_null()) {
    if (dbs) dbs->close_all();
    return Outcome::success(true);
  }
  if (!db->is_string()) return Outcome::failure(commands::invalid_args("db", "close", commands::invalid_type(*db, "a string")));
  const std::string key = db->get<std::string>();
  if (!dbs || !dbs->close(key)) return Outcome::failure("database " + excerpt(key) + " not loaded");
  return Outcome::success(true);
}

template <Outcome (*Fn)(App&, CommandCall&)>
Outcome guarded(App& app, CommandCall& call) {
  try {
    return Fn(app, call);
  } catch (const std::exception& e) {
    return Outcome::failure(e.what());
  }
}

}  // namespace

void register_sql_plugin(shell::App& app, PagePolicy page_policy) {
  app.register_plugin("sql");
  // Batches and query results come and go in large blocks (a request body, a
  // reply text). Fixed thresholds keep such blocks in their own mappings,
  // returned to the system when freed; glibc's sliding threshold would
  // otherwise move them into the heap after the first one and keep them.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
  // The plugin's set-up waits for a task of the asynchronous run time; this
  // first use is what creates the run time while the application is built.
  std::promise<void> ready;
  shell::Runtime::get().spawn([&] { ready.set_value(); });
  ready.get_future().get();

  // No database is opened here: the interface's first access loads it.
  app.manage(std::make_shared<Databases>(std::make_shared<const PagePolicy>(std::move(page_policy))));
  app.manage(std::make_shared<StatementSeries>());
  app.register_plugin_command("plugin:sql|load", {true, guarded<sql_load>});
  app.register_plugin_command("plugin:sql|execute", {true, guarded<sql_execute>});
  app.register_plugin_command("plugin:sql|select", {true, guarded<sql_select>});
  app.register_plugin_command("plugin:sql|close", {true, guarded<sql_close>});
  // Closing the pools checkpoints the write-ahead log into the file before the
  // process ends.
  app.add_exit_step([&app] {
    if (Databases* dbs = databases(app)) dbs->close_all();
  });
}

}  // namespace vantorell::db
