#include "db/sqlite.h"

#include <time.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <fstream>

#include "platform/utf8.h"

namespace vantorell::db {
namespace {

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// A cached statement goes back to the cache clean: reset so its read
// transaction ends, bindings cleared so no value leaks into the next use.
struct ResetOnExit {
  sqlite3_stmt* stmt;
  ~ResetOnExit() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

bool only_blank(const char* p, const char* end) {
  for (; p < end; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') return false;
  return true;
}

// Past white space, empty statements and comments, as SQLite's tokenizer
// skips them (an unclosed block comment runs to the end).
const char* skip_filler(const char* p, const char* end) {
  while (p < end) {
    const char c = *p;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == ';') {
      ++p;
    } else if (c == '-' && p + 1 < end && p[1] == '-') {
      while (p < end && *p != '\n') ++p;
    } else if (c == '/' && p + 1 < end && p[1] == '*') {
      p += 2;
      while (p + 1 < end && !(p[0] == '*' && p[1] == '/')) ++p;
      p = p + 1 < end ? p + 2 : end;
    } else {
      break;
    }
  }
  return p;
}

bool starts_with_keyword(const char* p, const char* end, std::string_view keyword) {
  p = skip_filler(p, end);
  if (static_cast<size_t>(end - p) < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(p[i])) != keyword[i]) return false;
  const char* after = p + keyword.size();
  return after == end || !(std::isalnum(static_cast<unsigned char>(*after)) || *after == '_' || *after == '$');
}

bool equals_ignoring_case(const char* a, std::string_view b) {
  if (!a || std::strlen(a) != b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

// Pragmas whose argument names what to look at, not a setting to change.
bool is_query_pragma(const char* name) {
  for (std::string_view q : {"table_info", "table_xinfo", "table_list", "index_info", "index_xinfo", "index_list",
                             "foreign_key_list", "foreign_key_check", "integrity_check", "quick_check", "wal_checkpoint"})
    if (equals_ignoring_case(name, q)) return true;
  return false;
}

// Functions the page never needs: one reveals a code address (and with two
// arguments would call any), the other loads native code.
bool is_withheld_function(const char* name) {
  return equals_ignoring_case(name, "fts3_tokenizer") || equals_ignoring_case(name, "load_extension");
}

// Virtual-machine steps between two looks at a watched statement's clock.
constexpr int kProgressSteps = 1000;

// Processor time the calling thread has used. A statement runs on one
// thread from its watch's start to its end, so two readings of one
// statement measure the work it did, whatever else the machine runs.
std::chrono::nanoseconds thread_cpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// Actions that change the schema: tables, indexes, views and triggers,
// temporary ones included, and virtual tables.
bool changes_schema(int action) {
  switch (action) {
    case SQLITE_CREATE_INDEX: case SQLITE_CREATE_TABLE: case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE: case SQLITE_CREATE_TEMP_TRIGGER: case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER: case SQLITE_CREATE_VIEW: case SQLITE_DROP_INDEX: case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX: case SQLITE_DROP_TEMP_TABLE: case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW: case SQLITE_DROP_TRIGGER: case SQLITE_DROP_VIEW: case SQLITE_ALTER_TABLE:
    case SQLITE_CREATE_VTABLE: case SQLITE_DROP_VTABLE: return true;
    default: return false;
  }
}

constexpr const char* kOneStatement = "only one SQL statement can be run per call, and more SQL follows the first one";

// Which value a parameter takes. The journal's SQL numbers its parameters
// "$1", "$2", ...; SQLite treats "$N" as a name and numbers names in order of
// first appearance, so "$2 ... $1" must be mapped by name, not by index.
// A bare "?" takes the next value in order.
size_t value_index(sqlite3_stmt* stmt, int param, size_t& positional) {
  const char* name = sqlite3_bind_parameter_name(stmt, param);
  if (!name) return positional++;
  std::string_view n(name);
  if (n.size() >= 2 && (n[0] == '$' || n[0] == '?')) {
    size_t number = 0;
    auto [ptr, ec] = std::from_chars(n.data() + 1, n.data() + n.size(), number);
    if (ec == std::errc() && ptr == n.data() + n.size() && number >= 1) return number - 1;
  }
  throw DbError("unsupported SQL parameter format: " + excerpt(n));
}

}  // namespace

namespace {
std::atomic<int64_t> core_limit_ms{kCoreTimeLimit.count()};
}

std::chrono::milliseconds core_time_limit() { return std::chrono::milliseconds(core_limit_ms.load()); }
void set_core_time_limit(std::chrono::milliseconds limit) { core_limit_ms.store(limit.count()); }

std::string database_error_text(int extended_code, std::string_view message) {
  std::string s = "error returned from database: (code: ";
  s.append(std::to_string(extended_code)).append(") ").append(message);
  return s;
}

bool begins_as_database(const std::filesystem::path& file) {
  static constexpr char kHeader[16] = "SQLite format 3";
  char head[sizeof kHeader] = {};
  std::ifstream in(file, std::ios::binary);
  return in.read(head, sizeof head) && std::memcmp(head, kHeader, sizeof head) == 0;
}

std::unique_ptr<Connection> Connection::open(const std::filesystem::path& path, OpenOptions options) {
  int flags = options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (options.create && !options.read_only) flags |= SQLITE_OPEN_CREATE;
  // Each connection is used by one thread at a time (the pool hands it out).
  flags |= SQLITE_OPEN_NOMUTEX;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = raw ? database_error_text(sqlite3_extended_errcode(raw), sqlite3_errmsg(raw))
                           : database_error_text(rc, sqlite3_errstr(rc));
    sqlite3_close_v2(raw);
    throw DbError(text);
  }
  std::unique_ptr<Connection> conn(new Connection(raw));
  sqlite3_extended_result_codes(raw, 1);
  // The page writes SQL of its own, and a statement it leaves behind (a
  // trigger) may later run inside the core's: no connection offers the
  // features that let SQL corrupt the file or call native code by address.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  // Told of every action a statement takes while it is prepared: it notes
  // transaction control, which a batch must refuse, and holds the page to
  // its rights.
  sqlite3_set_authorizer(raw, &Connection::authorize, conn.get());
  // Lets a watched statement be stopped at its time limit or on request;
  // unwatched ones (the core's own) are never stopped by it.
  sqlite3_progress_handler(raw, kProgressSteps, &Connection::progress, conn.get());
  sqlite3_busy_timeout(raw, 5000);
  // Foreign keys are off by default in SQLite; every cascade and SET NULL of
  // the schema depends on them, so no connection may run without.
  conn->exec("PRAGMA foreign_keys = ON");
  return conn;
}

// The caches finalize their statements after this; close_v2 keeps the handle
// until the last one is gone.
Connection::~Connection() { sqlite3_close_v2(db_); }

void Connection::fail() const {
  if (refused_schema_change_ && sqlite3_errcode(db_) == SQLITE_AUTH) throw DbError(kSchemaChangeRefused);
  if (stopped_ != Stopped::No && (sqlite3_errcode(db_) & 0xff) == SQLITE_INTERRUPT)
    throw DbError(stopped_ == Stopped::TimeLimit ? kStatementTooLong
                  : stopped_ == Stopped::CallerGone ? kCallerGone
                                                     : kStatementCut);
  throw DbError(database_error_text(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)));
}

void Connection::fail(int rc) const {
  // Some failures (misuse, out of memory) leave no message on the handle.
  if (sqlite3_extended_errcode(db_) == SQLITE_OK) throw DbError(database_error_text(rc, sqlite3_errstr(rc)));
  fail();
}

int Connection::authorize(void* self, int action, const char* arg1, const char* arg2, const char* db,
                          const char* inner) {
  auto* conn = static_cast<Connection*>(self);
  if (action == SQLITE_TRANSACTION) conn->saw_transaction_control_ = true;
  switch (conn->rights_) {
    case Rights::Page: return conn->page_may(action, arg1, arg2);
    case Rights::OwnTable: return conn->own_table_may(action, arg1, arg2, db, inner);
    default: return SQLITE_OK;
  }
}

int Connection::progress(void* self) {
  auto* c = static_cast<Connection*>(self);
  if (!c->span_) return 0;
  if (c->stopped_ != Stopped::No) return 1;
  if (c->stop_run_.load(std::memory_order_relaxed) == c->run_) {
    c->stopped_ = Stopped::Cut;
    return 1;
  }
  if (c->caller_gone_ && c->caller_gone_->load(std::memory_order_relaxed) &&
      c->reading_run_.load(std::memory_order_relaxed) == c->run_) {
    c->stopped_ = Stopped::CallerGone;
    return 1;
  }
  // Only work without a row counts: a statement that keeps producing rows
  // is making its way through a finite result.
  const auto now = thread_cpu();
  if (c->rows_ != c->rows_seen_) {
    c->rows_seen_ = c->rows_;
    c->quiet_since_ = now;
    return 0;
  }
  if (now - c->quiet_since_ >= *c->span_) {
    c->stopped_ = Stopped::TimeLimit;
    return 1;
  }
  return 0;
}

Connection::Watch::Watch(Connection& conn, std::chrono::milliseconds span) : c_(conn) {
  if (c_.span_) return;
  owns_ = true;
  c_.span_ = span;
  ++c_.run_;
  c_.stopped_ = Stopped::No;
  c_.rows_seen_ = c_.rows_;
  c_.quiet_since_ = thread_cpu();
}

// The connection goes back to its pool unwatched: the next borrower's
// statement starts a watch of its own, with its own limit.
Connection::Watch::~Watch() {
  if (!owns_) return;
  c_.reading_run_.store(0);
  c_.span_.reset();
}

void Connection::Watch::reading(bool only_reads) {
  if (owns_) c_.reading_run_.store(only_reads ? c_.run_ : 0);
}

void Connection::stop_reading() {
  if (const uint64_t run = reading_run_.load()) stop_run_.store(run);
}

int Connection::own_table_may(int action, const char* arg1, const char* arg2, const char* db,
                              const char* inner) const {
  switch (action) {
    case SQLITE_SELECT: return SQLITE_OK;
    // Only the table's own columns, named by the statement itself: a read
    // that a view or trigger makes on its behalf names that object as the
    // inner one.
    case SQLITE_READ:
      return !inner && db && std::strcmp(db, "main") == 0 && equals_ignoring_case(arg1, own_table_) ? SQLITE_OK
                                                                                                  : SQLITE_DENY;
    case SQLITE_FUNCTION:
      for (std::string_view f : own_table_functions_)
        if (equals_ignoring_case(arg2, f)) return SQLITE_OK;
      return SQLITE_DENY;
    default: return SQLITE_DENY;
  }
}

void Connection::read_own_table(std::string_view table, std::string_view sql, const RowFn& on_row,
                                std::chrono::milliseconds within, std::vector<std::string_view> functions) {
  // One read transaction: the check below and the read see the same schema.
  const bool own_transaction = !in_transaction();
  if (own_transaction) exec("BEGIN");
  try {
    Watch watch(*this, within);
    bool plain_table = false;
    run("SELECT count(*) FROM main.sqlite_schema WHERE type = 'table' AND name = $1 COLLATE NOCASE "
        "AND sql LIKE 'CREATE TABLE%'",
        {std::string(table)}, [&](sqlite3_stmt* s) { plain_table = sqlite3_column_int64(s, 0) == 1; });
    if (!plain_table) throw DbError("the table " + excerpt(table) + " is not one of the journal's own");
    struct OwnRights {
      Connection& c;
      ~OwnRights() {
        c.rights_ = Connection::Rights::Core;
        c.own_table_.clear();
        c.own_table_functions_.clear();
      }
    } rights{*this};
    rights_ = Rights::OwnTable;
    own_table_.assign(table);
    for (char& ch : own_table_) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    own_table_functions_ = std::move(functions);
    // Prepared afresh, never from a cache: the rights are checked when a
    // statement is prepared.
    const char* tail = nullptr;
    Prepared prepared = prepare(sql.data(), sql.data() + sql.size(), false, &tail);
    if (!prepared.stmt) throw DbError("no statement to read the table with");
    StmtPtr owned(prepared.stmt);
    execute_one(prepared, {}, on_row, false);
  } catch (...) {
    if (own_transaction) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  if (own_transaction) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

int Connection::page_may(int action, const char* arg1, const char* arg2) {
  // The schema changes only through the built-in migrations. A VACUUM
  // rebuilds it in its scratch copy (or its INTO file) and is let through.
  if (changes_schema(action)) {
    if (running_vacuum_ && action != SQLITE_CREATE_VTABLE && action != SQLITE_DROP_VTABLE) return SQLITE_OK;
    refused_schema_change_ = true;
    return SQLITE_DENY;
  }
  switch (action) {
    case SQLITE_ATTACH:
      // Only a running VACUUM attaches: "" for its scratch copy, or the file
      // of VACUUM INTO, which must be one the policy names. An ATTACH of the
      // page's own is refused while it is prepared.
      if (!running_vacuum_ || !arg1) return SQLITE_DENY;
      if (*arg1 == '\0') return SQLITE_OK;
      return policy_ && policy_->may_copy_to && policy_->may_copy_to(arg1) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_DETACH: return SQLITE_DENY;
    // Reading a pragma is harmless; setting one would change the pooled
    // connection for every later borrower.
    case SQLITE_PRAGMA: return !arg2 || is_query_pragma(arg1) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_FUNCTION: return is_withheld_function(arg2) ? SQLITE_DENY : SQLITE_OK;
    default: return SQLITE_OK;
  }
}

Connection::Prepared Connection::prepare(const char* sql, const char* end, bool persistent, const char** tail) {
  saw_transaction_control_ = false;
  refused_schema_change_ = false;
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql, static_cast<int>(end - sql), persistent ? SQLITE_PREPARE_PERSISTENT : 0, &raw,
                              tail);
  if (rc != SQLITE_OK) fail(rc);
  Prepared p;
  p.stmt = raw;
  if (!raw) return p;
  StmtPtr guard(raw);
  p.controls_transaction = saw_transaction_control_;
  p.vacuum = starts_with_keyword(sql, end, "VACUUM");
  // Parameter names are looked up once here, not on every run: a candle
  // slice binds thousands of them.
  size_t positional = 0;
  const int count = sqlite3_bind_parameter_count(raw);
  p.value_of_param.reserve(static_cast<size_t>(count));
  for (int param = 1; param <= count; ++param) p.value_of_param.push_back(value_index(raw, param, positional));
  guard.release();
  return p;
}

Connection::StatementCache::~StatementCache() {
  for (auto& entry : lru_) sqlite3_finalize(entry.prepared.stmt);
}

const Connection::Prepared* Connection::StatementCache::find(std::string_view sql) {
  auto it = by_sql_.find(sql);
  if (it == by_sql_.end()) return nullptr;
  lru_.splice(lru_.begin(), lru_, it->second);
  return &it->second->prepared;
}

const Connection::Prepared& Connection::StatementCache::add(std::string_view sql, Prepared prepared) {
  lru_.push_front({std::string(sql), std::move(prepared)});
  by_sql_[lru_.front().sql] = lru_.begin();
  if (lru_.size() > kStatementCacheSize) {
    sqlite3_finalize(lru_.back().prepared.stmt);
    by_sql_.erase(lru_.back().sql);
    lru_.pop_back();
  }
  return lru_.front().prepared;
}

void Connection::exec(std::string_view sql) { run(sql, {}, {}); }

int64_t Connection::execute_one(const Prepared& p, const std::vector<BoundValue>& values, const RowFn& on_row,
                                bool in_batch) {
  sqlite3_stmt* stmt = p.stmt;
  if (in_batch && p.controls_transaction) throw DbError("a batch cannot begin, commit or roll back a transaction");
  // The core's own statements; the page's are watched from before their
  // preparation.
  Watch watch(*this, core_time_limit());
  ResetOnExit reset{stmt};
  for (size_t i = 0; i < p.value_of_param.size(); ++i) {
    const size_t idx = p.value_of_param[i];
    const int param = static_cast<int>(i + 1);
    // A parameter without a value stays NULL, as SQLite leaves it.
    if (idx >= values.size()) continue;
    int rc = std::visit(
        [&](const auto& v) -> int {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Null>) return sqlite3_bind_null(stmt, param);
          else if constexpr (std::is_same_v<T, int64_t>) return sqlite3_bind_int64(stmt, param, v);
          else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(stmt, param, v);
          else if constexpr (std::is_same_v<T, Blob>)
            return sqlite3_bind_blob64(stmt, param, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
          else if constexpr (std::is_same_v<T, TextRef>)
            return sqlite3_bind_text64(stmt, param, v.text.data(), v.text.size(), SQLITE_STATIC, SQLITE_UTF8);
          else return sqlite3_bind_text64(stmt, param, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        },
        values[idx]);
    if (rc != SQLITE_OK) fail(rc);
  }
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      ++rows_;
      if (on_row) on_row(stmt);
      continue;
    }
    if (rc == SQLITE_DONE) break;
    fail(rc);
  }
  return sqlite3_changes64(db_);
}

int64_t Connection::run(std::string_view sql, const std::vector<BoundValue>& values, const RowFn& on_row) {
  return run_text(sql, values, on_row, false);
}

int64_t Connection::run_for_page(std::string_view sql, const std::vector<BoundValue>& values, const RowFn& on_row) {
  return run_one_for_page(sql, values, on_row, false);
}

int64_t Connection::run_in_batch(std::string_view sql, const std::vector<BoundValue>& values) {
  return run_one_for_page(sql, values, {}, true);
}

int64_t Connection::run_one_for_page(std::string_view sql, const std::vector<BoundValue>& values, const RowFn& on_row,
                                     bool in_batch) {
  struct PageRights {
    Connection& c;
    explicit PageRights(Connection& conn) : c(conn) { c.rights_ = Rights::Page; }
    ~PageRights() {
      c.rights_ = Rights::Core;
      c.running_vacuum_ = false;
    }
  } rights(*this);
  Watch watch(*this, policy_ ? policy_->time_limit : PagePolicy{}.time_limit);
  const Prepared* p = page_cache_.find(sql);
  if (!p) {
    const char* tail = nullptr;
    Prepared prepared = prepare(sql.data(), sql.data() + sql.size(), true, &tail);
    if (!prepared.stmt) return 0;  // only blanks or comments
    StmtPtr owned(prepared.stmt);
    // Refused before anything runs: a caller that sent two statements
    // learns that neither ran, instead of finding the second half-done.
    if (skip_filler(tail, sql.data() + sql.size()) != sql.data() + sql.size()) throw DbError(kOneStatement);
    owned.release();
    p = &page_cache_.add(sql, std::move(prepared));
  }
  running_vacuum_ = p->vacuum;
  // A batch is one write as a whole: none of its statements is cut from
  // outside, whatever it does.
  watch.reading(!in_batch && sqlite3_stmt_readonly(p->stmt));
  return execute_one(*p, values, on_row, in_batch);
}

int64_t Connection::run_once(std::string_view sql, const std::vector<BoundValue>& values, const RowFn& on_row) {
  return run_uncached(sql, values, on_row, false);
}

int64_t Connection::run_text(std::string_view sql, const std::vector<BoundValue>& values, const RowFn& on_row,
                             bool in_batch) {
  if (const Prepared* p = core_cache_.find(sql)) return execute_one(*p, values, on_row, in_batch);
  const char* tail = nullptr;
  Prepared prepared = prepare(sql.data(), sql.data() + sql.size(), true, &tail);
  if (!prepared.stmt) return 0;  // only blanks or comments
  if (only_blank(tail, sql.data() + sql.size()))
    return execute_one(core_cache_.add(sql, std::move(prepared)), values, on_row, in_batch);
  sqlite3_finalize(prepared.stmt);
  return run_uncached(sql, values, on_row, in_batch);
}

int64_t Connection::run_uncached(std::string_view sql, const std::vector<BoundValue>& values, const RowFn& on_row,
                                 bool in_batch) {
  // Statements are prepared one at a time, each after the one before has
  // run: a script's later statements may name tables its earlier ones create.
  const char* p = sql.data();
  const char* end = p + sql.size();
  int64_t changes = 0;
  while (p < end) {
    const char* tail = nullptr;
    Prepared prepared = prepare(p, end, false, &tail);
    if (!prepared.stmt) break;  // only blanks or comments were left
    StmtPtr owned(prepared.stmt);
    changes = execute_one(prepared, values, on_row, in_batch);
    p = tail;
  }
  return changes;
}

Json column_json(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return Json(static_cast<int64_t>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT: return Json(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: {
      auto* text = sqlite3_column_text(stmt, column);
      size_t len = static_cast<size_t>(sqlite3_column_bytes(stmt, column));
      return Json(platform::utf8::lossy({reinterpret_cast<const char*>(text), len}));
    }
    case SQLITE_BLOB: {
      auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      int len = sqlite3_column_bytes(stmt, column);
      Json arr = Json::array();
      for (int i = 0; i < len; ++i) arr.push_back(bytes[i]);
      return arr;
    }
    default: return Json(nullptr);
  }
}

}  // namespace vantorell::db
