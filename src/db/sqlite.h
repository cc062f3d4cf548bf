#pragma once
// A SQLite connection as the journal uses it: the connection defaults every
// journal connection shares, a small cache of prepared statements, binding of
// `$1`, `$2`, ... parameters, and errors in the one text form the interface
// sees ("error returned from database: (code: N) message").
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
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

// A value ready to be bound to one parameter. `TextRef` is text owned by the
// caller that outlives the statement's run (a string of the parsed request),
// bound without a copy.
struct Null {};
struct Blob {
  std::string bytes;
};
struct TextRef {
  std::string_view text;
};
using BoundValue = std::variant<Null, int64_t, double, std::string, Blob, TextRef>;

struct OpenOptions {
  bool create = false;     // create the file when it is missing
  bool read_only = false;
};

// What the page may do beyond reading and writing the journal's rows. The
// page's SQL is outside text as far as the core is concerned: it may not
// reach other files, change how a shared connection behaves for the next
// borrower, or touch SQLite's less guarded corners.
struct PagePolicy {
  // Whether the page may write a whole-database copy (VACUUM INTO) to this
  // file; nothing when unset.
  std::function<bool(std::string_view target)> may_copy_to;
  // How long one statement of the page may work without producing a row
  // before it is stopped. A query that never ends (a recursive one without a
  // bound) would otherwise keep its connection, and the load that waits for
  // it, for good. Counted in processor time of the thread that runs it, and
  // from its latest row: a machine busy with other work slows a statement
  // down but never makes it look stuck, and a long read that keeps
  // producing rows (a whole candle series) runs to its end, bounded by the
  // memory its reply may take. The trader's real statements produce their
  // first row in a small part of this.
  std::chrono::milliseconds time_limit{std::chrono::seconds(30)};
};

// The same bound for the core's own statements on a journal, a backup or a
// staging copy. They read only the schema's real tables, so each ends by
// itself; this holds should a file still find a way to make one loop. Set
// once at start-up (tests may lengthen it, to show that nothing but the
// reads themselves keeps a crafted file from holding the core).
inline constexpr std::chrono::milliseconds kCoreTimeLimit{std::chrono::seconds(60)};
std::chrono::milliseconds core_time_limit();
void set_core_time_limit(std::chrono::milliseconds limit);

// The reply of a page statement stopped at its time limit, and of one cut
// short because its database was closed or loaded again.
inline constexpr const char* kStatementTooLong =
    "the statement produced nothing within its time limit and was stopped";
// The reply of a page statement that would change the journal's shape.
inline constexpr const char* kSchemaChangeRefused =
    "the journal's tables, indexes, views and triggers are made only by its migrations: the page cannot create, "
    "alter or drop them";
inline constexpr const char* kStatementCut = "the statement was stopped because the database was closed or loaded again";
inline constexpr const char* kCallerGone = "the statement was stopped because its caller went away";

// Whether the file starts with SQLite's own header. Only such a file may be
// opened: the engine treats the -wal and -shm beside anything else as stale
// and empties or removes them, and they may hold the last of a damaged
// journal.
bool begins_as_database(const std::filesystem::path& file);

class Connection {
 public:
  // Opens the file with the journal's connection defaults: foreign keys on,
  // a busy wait of 5 seconds, extended result codes, SQLite's defensive mode
  // and no registering of full-text tokenizers from SQL. The journal mode is
  // left as the file has it. Throws DbError.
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

  // As run(), for one statement the page sent: with the page's rights (see
  // PagePolicy), and exactly one statement, refused whole before anything
  // runs when more SQL follows it.
  int64_t run_for_page(std::string_view sql, const std::vector<BoundValue>& values, const RowFn& on_row = {});

  // As run_for_page(), for one statement of a batch that holds its own
  // transaction: a statement that would begin, commit or roll back a
  // transaction is refused before it runs, so the batch's transaction cannot
  // be ended half-way.
  int64_t run_in_batch(std::string_view sql, const std::vector<BoundValue>& values);

  // As run(), with a statement prepared for this one run and not kept: for
  // SQL that names an attached schema, gone once its work ends.
  int64_t run_once(std::string_view sql, const std::vector<BoundValue>& values, const RowFn& on_row = {});

  // Reads one of the schema's own tables of a file the core did not write
  // (a backup, a journal that may have been replaced): `sql` runs only when
  // `table` is a plain table of the main schema (not a view or virtual
  // table put in its place), and while it runs nothing but reading that
  // table's columns, and the functions named, is allowed, so no view,
  // trigger or other object of the file takes part. It is stopped after
  // `within` without a row. Throws DbError when refused or stopped.
  void read_own_table(std::string_view table, std::string_view sql, const RowFn& on_row,
                      std::chrono::milliseconds within, std::vector<std::string_view> functions = {});

  // Stops the page's statement running on this connection now, when it only
  // reads; safe from any thread while the connection is open. A statement
  // that writes is left to end (or reach its time limit), so what it stores
  // is decided by its own commit, never cut half-way by another caller.
  void stop_reading();

  // The page's statements run from here on are for a caller that may go
  // away: once `gone` turns true, a statement that only reads is stopped as
  // stop_reading() does. Null: no caller to watch.
  void watch_caller(std::shared_ptr<const std::atomic<bool>> gone) { caller_gone_ = std::move(gone); }

  void set_page_policy(std::shared_ptr<const PagePolicy> policy) { policy_ = std::move(policy); }

  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

  // The current error of the connection as a DbError.
  [[noreturn]] void fail() const;
  [[noreturn]] void fail(int rc) const;

  static constexpr size_t kStatementCacheSize = 100;

 private:
  // A prepared statement with what its preparation found out: which value
  // each parameter takes, whether it is transaction control, and whether it
  // is a VACUUM (which attaches its target file while it runs).
  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    std::vector<size_t> value_of_param;
    bool controls_transaction = false;
    bool vacuum = false;
  };

  // Prepared statements by their text, least recently used at the back. The
  // map's keys view the texts held by the list's nodes, which never move.
  class StatementCache {
   public:
    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache();
    const Prepared* find(std::string_view sql);
    const Prepared& add(std::string_view sql, Prepared prepared);

   private:
    struct Entry {
      std::string sql;
      Prepared prepared;
    };
    struct SqlHash {
      using is_transparent = void;
      size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::list<Entry> lru_;
    std::unordered_map<std::string_view, std::list<Entry>::iterator, SqlHash, std::equal_to<>> by_sql_;
  };

  enum class Rights { Core, Page, OwnTable };

  // Watches one statement from before its preparation to its end: the
  // progress handler stops it once it has worked `span` without a row, or
  // when another thread asks. Every statement is watched; one begun inside
  // a watch (the statements of read_own_table) is watched by that one.
  class Watch {
   public:
    Watch(Connection& conn, std::chrono::milliseconds span);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    void reading(bool only_reads);

   private:
    Connection& c_;
    bool owns_ = false;
  };
  enum class Stopped { No, TimeLimit, Cut, CallerGone };

  explicit Connection(sqlite3* db) : db_(db) {}
  static int authorize(void* self, int action, const char* arg1, const char* arg2, const char* db, const char* inner);
  static int progress(void* self);
  int page_may(int action, const char* arg1, const char* arg2);
  int own_table_may(int action, const char* arg1, const char* arg2, const char* db, const char* inner) const;
  // Prepares the first statement of `sql`; `tail` receives where the next
  // begins. A null stmt means only blanks or comments were left.
  Prepared prepare(const char* sql, const char* end, bool persistent, const char** tail);
  int64_t run_text(std::string_view sql, const std::vector<BoundValue>& values, const RowFn& on_row, bool in_batch);
  int64_t run_one_for_page(std::string_view sql, const std::vector<BoundValue>& values, const RowFn& on_row,
                           bool in_batch);
  int64_t execute_one(const Prepared& p, const std::vector<BoundValue>& values, const RowFn& on_row, bool in_batch);
  int64_t run_uncached(std::string_view sql, const std::vector<BoundValue>& values, const RowFn& on_row,
                       bool in_batch);

  sqlite3* db_ = nullptr;
  bool saw_transaction_control_ = false;
  // The rights of the statement being prepared or run. SQLite asks the
  // authorizer again whenever it prepares anew (after a schema change, or
  // inside a VACUUM), so this holds for the whole run, not only the prepare.
  Rights rights_ = Rights::Core;
  bool running_vacuum_ = false;
  // Set when the page's statement being prepared was refused for changing
  // the schema, so its error says so in words.
  bool refused_schema_change_ = false;
  std::string own_table_;
  std::vector<std::string_view> own_table_functions_;
  std::shared_ptr<const PagePolicy> policy_;
  // The watched statement: how long it may work without a row, the
  // processor time of its thread at its latest row, the rows it has
  // produced and those the progress handler has seen (all read on the
  // running thread), its number, whether it only reads, and the number of
  // the one another thread asked to stop. Numbers keep a late request from
  // stopping the next statement.
  std::optional<std::chrono::nanoseconds> span_;
  std::chrono::nanoseconds quiet_since_{};
  uint64_t rows_ = 0;
  uint64_t rows_seen_ = 0;
  uint64_t run_ = 0;
  std::atomic<uint64_t> reading_run_{0};
  std::atomic<uint64_t> stop_run_{0};
  Stopped stopped_ = Stopped::No;
  std::shared_ptr<const std::atomic<bool>> caller_gone_;
  // Statements prepared with the core's rights are never run for the page,
  // nor the other way round: the rights are checked when a statement is
  // prepared, so each kind keeps its own cache.
  StatementCache core_cache_;
  StatementCache page_cache_;
};

// The value of one result column as JSON: integers and reals as numbers,
// text as a string (invalid UTF-8 replaced), blobs as arrays of byte values,
// NULL as null.
Json column_json(sqlite3_stmt* stmt, int column);

}  // namespace vantorell::db
