#include "db/transaction.h"

#include <cmath>

#include "db/database.h"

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
    case Json::value_t::string: return v.get<std::string>();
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

Outcome db_transaction(commands::Context& ctx, const commands::Args& args) {
  const Json& statements = args.json(0);
  auto reader = journal(ctx.app);
  if (!reader) return Outcome::failure("The database is not open yet.");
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
        conn->run(s.at("sql").get_ref<const std::string&>(), bound);
        ids.push_back(conn->last_insert_rowid());
      }
      conn->exec("COMMIT");
    } catch (...) {
      // The whole batch or nothing: undo the statements that did run.
      if (conn->in_transaction()) sqlite3_exec(conn->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    return Outcome::success(Json(ids));
  } catch (const std::exception& e) {
    return Outcome::failure(e.what());
  }
}

}  // namespace vantorell::db
