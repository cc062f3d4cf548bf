#include "db/transaction.h"

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "db/database.h"
#include "shell/runtime.h"

namespace vantorell::db {
namespace {

using commands::invalid_type;
using commands::Outcome;

// One batch value as it is bound. Unlike single queries, flags become 1 / 0
// here, and an {insertIdOf: k} object stands for the row id statement k of
// this batch left behind.
BoundValue batch_value(const Json& v, size_t position, const std::vector<int64_t>& ids) {
  switch (v.type()) {
    case Json::value_t::null: return Null{};
    case Json::value_t::boolean: return int64_t{v.get<bool>() ? 1 : 0};
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return v.get<double>();
    // The request's own text outlives the statement, so it is bound in place.
    case Json::value_t::string: return TextRef{v.get_ref<const std::string&>()};
    case Json::value_t::object: {
      auto it = v.find("insertIdOf");
      if (it == v.end()) break;
      const Json& k = *it;
      uint64_t index = 0;
      if (k.is_number_unsigned()) {
        index = k.get<uint64_t>();
      } else if (k.is_number_integer()) {
        if (k.get<int64_t>() < 0) break;
        index = static_cast<uint64_t>(k.get<int64_t>());
      } else if (k.is_number_float()) {
        double d = k.get<double>();
        if (!std::isfinite(d) || d < 0 || std::floor(d) != d) break;
        if (d >= static_cast<double>(position)) throw DbError("insertIdOf(" + k.dump() + ") refers to a later statement");
        index = static_cast<uint64_t>(d);
      } else {
        break;
      }
      if (index >= position) throw DbError("insertIdOf(" + k.dump() + ") refers to a later statement");
      return ids[index];
    }
    default: break;
  }
  throw DbError("unsupported value");
}

}  // namespace

std::optional<std::string> check_statements(const Json& statements) {
  if (!statements.is_array()) return invalid_type(statements, "a sequence");
  for (const Json& s : statements) {
    if (!s.is_object()) return invalid_type(s, "struct Statement");
    auto sql = s.find("sql");
    if (sql == s.end()) return std::string("missing field `sql`");
    if (!sql->is_string()) return invalid_type(*sql, "a string");
    auto values = s.find("values");
    if (values != s.end() && !values->is_null() && !values->is_array()) return invalid_type(*values, "a sequence");
  }
  return std::nullopt;
}

// Batches this long are what the page sends for bulk writes; their parsed
// form is tens of megabytes.
constexpr size_t kLargeBatch = 1000;

Outcome db_transaction(commands::Context& ctx, const commands::Args&) {
  auto reader = journal(ctx.app);
  if (!reader) return Outcome::failure("The database is not open yet.");
  // The batch (decoded and checked already) is taken out of the call, so its
  // parsed form is freed as soon as it has run rather than with the call.
  Json statements = std::move(std::get<Json>(ctx.call.payload)["statements"]);
  Outcome outcome = Outcome::success();
  try {
    auto conn = reader->acquire();
    conn->exec("BEGIN");
    std::vector<int64_t> ids;
    ids.reserve(statements.size());
    std::vector<BoundValue> bound;
    try {
      for (const Json& s : statements) {
        bound.clear();
        if (auto values = s.find("values"); values != s.end() && values->is_array()) {
          // Converted just before the statement runs: an id it refers to
          // exists only once the earlier statements have run.
          for (const Json& v : *values) bound.push_back(batch_value(v, ids.size(), ids));
        }
        conn->run_in_batch(s.find("sql")->get_ref<const std::string&>(), bound);
        // Whatever else ended the transaction (a conflict clause that rolls
        // back, say) must not let the rest run outside it.
        if (!conn->in_transaction()) throw DbError("the batch's transaction ended before the batch did");
        ids.push_back(conn->last_insert_rowid());
      }
      conn->exec("COMMIT");
    } catch (...) {
      // The whole batch or nothing: undo the statements that did run.
      if (conn->in_transaction()) sqlite3_exec(conn->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    outcome = Outcome::success(Json(std::move(ids)));
  } catch (const std::exception& e) {
    outcome = Outcome::failure(e.what());
  }
  if (statements.size() >= kLargeBatch) {
    // Freed blocks of a large batch stay with the allocator's arenas, where
    // the process would keep them for good; give their pages back. The
    // host frees the request's own text only once the reply is written, so
    // the pages are handed back once more a moment later.
    statements = nullptr;
    malloc_trim(0);
    shell::Runtime::get().spawn_blocking([] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      malloc_trim(0);
    });
  }
  return outcome;
}

}  // namespace vantorell::db
