#pragma once
// A SQLite connection as the journal uses it: the connection defaults every
// journal connection shares, a small cache of prepared statements, binding of
// `$1`, `$2`, ... parameters, and errors in the one text form the interface
// sees ("error returned from database: (code: N) message").
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "shell/json.h"

namespace vantorell::db {

// A failure whose text is already in the form the interface receives.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "error returned from database: (code: <extended code>) <message>"
std::string database_error_text(int extended_code, std::string_view message);

// A value ready to be bound to one parameter.
struct Null {};
struct Blob {
  std::string bytes;
};
using BoundValue = std::variant<Null, int64_t, double, std::string, Blob>;

struct OpenOptions {
  bool create = false;     // create the file when it is missing
  bool read_only = false;
};

class Connection {
 public:
  // Opens the file with the journal's connection defaults: foreign keys on,
  // a busy wait of 5 seconds, extended result codes. The journal mode is left
  // as the file has it. Throws DbError.
  static std::unique_ptr<Connection> open(const std::filesystem::path& path, OpenOptions options = {});

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }

  // Runs every statement of `sql` in order without parameters (scripts,
  // BEGIN / COMMIT). Rows are discarded. Throws DbError.
  void exec(std::string_view sql);

  // Runs every statement of `sql`, binding `values` to its parameters, and
  // hands each result row to `on_row` (may be empty). Single statements are
  // prepared once and kept in the connection's statement cache. Returns the
  // number of rows changed by the last statement. Throws DbError.
  using RowFn = std::function<void(sqlite3_stmt*)>;
  int64_t run(std::string_view sql, const std::vector<BoundValue>& values, const RowFn& on_row = {});

  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

  // The current error of the connection as a DbError.
  [[noreturn]] void fail() const;
  [[noreturn]] void fail(int rc) const;

  static constexpr size_t kStatementCacheSize = 100;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3_stmt* cached(const std::string& sql);
  void remember(const std::string& sql, sqlite3_stmt* stmt);
  int64_t execute_one(sqlite3_stmt* stmt, const std::vector<BoundValue>& values, const RowFn& on_row);

  sqlite3* db_ = nullptr;
  // Least recently used statement texts at the back.
  std::list<std::pair<std::string, sqlite3_stmt*>> lru_;
  std::unordered_map<std::string, std::list<std::pair<std::string, sqlite3_stmt*>>::iterator> by_sql_;
};

// The value of one result column as JSON: integers and reals as numbers,
// text as a string (invalid UTF-8 replaced), blobs as arrays of byte values,
// NULL as null.
Json column_json(sqlite3_stmt* stmt, int column);

}  // namespace vantorell::db
