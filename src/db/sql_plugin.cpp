#include "db/sql_plugin.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <future>

#include "db/database.h"
#include "db/statement_series.h"
#include "platform/utf8.h"
#include "shell/command_args.h"
#include "shell/flavour.h"
#include "shell/runtime.h"

namespace vantorell::db {
namespace {

using shell::App;
using shell::CommandCall;
using shell::Outcome;

// A query's reply is written as JSON text straight from its rows, and a
// recursive query can produce rows without end. One reply may take at most
// this much, and all replies being written or sent at once share the same
// amount, so several large ones together end in an error reply, never in
// the allocator. What is counted is the reply's text itself, each row with
// its braces, names and values, so the largest real answer, a whole series
// of years of M5 candles (a million bars, about 80 MB), fits many times.
constexpr size_t kMaxSelectReplyBytes = size_t{1} << 30;
constexpr const char* kReplyTooLarge = "the query's result is too large to send";
constexpr const char* kRepliesTooLarge =
    "the query's result does not fit beside the other large results being sent now; try again";

// The memory held by the replies of queries, counted as they are written.
class ReplyBudget {
 public:
  explicit ReplyBudget(size_t limit) : limit_(limit) {}

  // A reply's share, given back when it has been sent (or refused).
  class Share {
   public:
    explicit Share(ReplyBudget& budget) : budget_(budget) {}
    ~Share() { budget_.used_.fetch_sub(taken_); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // Counts `bytes` more for this reply. Throws DbError when the reply
    // alone, or all replies together, would pass the limit.
    void count(size_t bytes) {
      counted_ += bytes;
      if (counted_ <= taken_) return;
      if (counted_ > budget_.limit_) throw DbError(kReplyTooLarge);
      // Taken in steps, so concurrent replies seldom meet on the counter.
      const size_t step = std::min(std::max(counted_ - taken_, kStep), budget_.limit_ - taken_);
      size_t used = budget_.used_.load();
      do {
        if (used + step > budget_.limit_) throw DbError(kRepliesTooLarge);
      } while (!budget_.used_.compare_exchange_weak(used, used + step));
      taken_ += step;
    }
    size_t limit() const { return budget_.limit_; }

   private:
    static constexpr size_t kStep = 64 * 1024;
    ReplyBudget& budget_;
    size_t counted_ = 0;
    size_t taken_ = 0;
  };

 private:
  size_t limit_;
  std::atomic<size_t> used_{0};
};

// The length of `text` (valid UTF-8) written as a JSON string.
size_t json_string_length(std::string_view text) {
  size_t n = text.size() + 2;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') n += 1;
    else if (c < 0x20) n += 5;
  }
  return n;
}

// Appends `text` (valid UTF-8) as a JSON string: quotes, backslashes and
// control characters escaped as the JSON text of a value would have them.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out.push_back('"');
}

// The rows of a query as the JSON text of its reply: an array of objects
// keyed by column name, in column order; integers and reals as numbers,
// text as strings, blobs as arrays of byte values, NULL as null. Every byte
// is counted against the reply's share as it is written, and a large value
// is counted by its stored size before it is written, so one that does not
// fit is refused unbuilt.
class RowsText {
 public:
  explicit RowsText(ReplyBudget::Share& share) : share_(share) { out_.push_back('['); }

  void row(sqlite3_stmt* stmt) {
    const int n = sqlite3_column_count(stmt);
    if (keys_.empty() && n > 0) {
      for (int c = 0; c < n; ++c) {
        std::string key;
        const char* name = sqlite3_column_name(stmt, c);
        append_json_string(key, platform::utf8::lossy(name ? name : ""));
        key.push_back(':');
        keys_.push_back(std::move(key));
      }
    }
    const size_t before = out_.size();
    size_t counted = 0;
    auto count = [&](size_t bytes) {
      share_.count(bytes);
      counted += bytes;
    };
    // Room for the row's separators, names and numbers; texts and blobs
    // make room for themselves once their length is known.
    room(fixed_ ? fixed_ : (fixed_ = row_fixed(n)));
    if (rows_++) out_.push_back(',');
    out_.push_back('{');
    for (int c = 0; c < n; ++c) {
      if (c) out_.push_back(',');
      out_.append(keys_[static_cast<size_t>(c)]);
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER: number(static_cast<int64_t>(sqlite3_column_int64(stmt, c))); break;
        case SQLITE_FLOAT: number(sqlite3_column_double(stmt, c)); break;
        case SQLITE_TEXT: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          const auto bytes = static_cast<size_t>(sqlite3_column_bytes(stmt, c));
          // Counted by its stored size before anything of it is written.
          count(bytes + 2);
          std::string_view value(text, bytes);
          std::string repaired;
          if (!platform::utf8::valid(value)) value = repaired = platform::utf8::lossy(value);
          room(json_string_length(value));
          append_json_string(out_, value);
          break;
        }
        case SQLITE_BLOB: {
          const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, c));
          const auto size = static_cast<size_t>(sqlite3_column_bytes(stmt, c));
          // At least a digit and a comma per byte.
          count(2 * size + 1);
          size_t length = size ? size + 1 : 2;
          for (size_t i = 0; i < size; ++i) length += bytes[i] >= 100 ? 3 : bytes[i] >= 10 ? 2 : 1;
          room(length);
          out_.push_back('[');
          for (size_t i = 0; i < size; ++i) {
            if (i) out_.push_back(',');
            number(int64_t{bytes[i]});
          }
          out_.push_back(']');
          break;
        }
        default: out_.append("null");
      }
    }
    out_.push_back('}');
    // The rest of what the row wrote: its braces, names, numbers and
    // whatever its texts took beyond their stored size.
    const size_t written = out_.size() - before;
    if (written > counted) share_.count(written - counted);
  }

  std::string finish() {
    share_.count(1);
    out_.push_back(']');
    return std::move(out_);
  }

 private:
  // The most a row writes besides its texts and blobs: a comma, braces,
  // its names, and per column a separator and a number (or null).
  size_t row_fixed(int columns) const {
    size_t n = 3;
    for (const auto& key : keys_) n += key.size() + 1 + 26;
    return n + static_cast<size_t>(columns) * 26;
  }
  // Room for `bytes` more. The text grows by doubling, as a string does,
  // but never past the reply's limit unless one value needs it: what a
  // reply holds in memory stays about its size, and never beyond what it
  // may send.
  void room(size_t bytes) {
    const size_t need = out_.size() + bytes;
    if (need <= out_.capacity()) return;
    out_.reserve(std::max(need, std::min(2 * out_.capacity(), share_.limit())));
  }

  void number(int64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, end);
  }
  // The shortest text that reads back as the same double, with ".0" on a
  // whole number as the JSON writer of the other replies has it; a value
  // JSON cannot hold (infinity, NaN) is null.
  void number(double v) {
    if (!std::isfinite(v)) {
      out_.append("null");
      return;
    }
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, end);
    if (std::find_if(buf, end, [](char ch) { return ch == '.' || ch == 'e'; }) == end) out_.append(".0");
  }

  ReplyBudget::Share& share_;
  std::string out_;
  std::vector<std::string> keys_;
  size_t fixed_ = 0;
  size_t rows_ = 0;
};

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
    return shell::invalid_args(key, cmd,
                                  "command " + cmd + " expected a value for key " + key +
                                      " but the IPC call used a bytes payload");
  }
  const Json* v = field(call, key);
  if (!v) return shell::invalid_args(key, cmd, "command " + cmd + " missing required key " + key);
  if (!(v->*is)()) return shell::invalid_args(key, cmd, shell::invalid_type(*v, expected));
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
  // A read whose caller has hung up is stopped rather than run to its limit
  // for nobody; the connection forgets the caller when it goes back.
  struct Caller {
    Connection& conn;
    Caller(Connection& c, std::shared_ptr<const std::atomic<bool>> gone) : conn(c) { conn.watch_caller(std::move(gone)); }
    ~Caller() { conn.watch_caller(nullptr); }
  } caller(*conn, call.caller_gone);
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
  ReplyBudget::Share share(*app.try_state<ReplyBudget>());
  Outcome out = with_database(app, call, "select", [&](Connection& conn, const std::string& query,
                                                       const std::vector<BoundValue>& values) {
    RowsText rows(share);
    conn.run_for_page(query, values, [&](sqlite3_stmt* stmt) { rows.row(stmt); });
    return Outcome::success_json_text(rows.finish());
  });
  // Sent from here, while its share is still held: the host writes the
  // text out as it is.
  call.reply.send(std::move(out));
  return Outcome::success();
}

Outcome sql_close(App& app, CommandCall& call) {
  Databases* dbs = databases(app);
  const Json* db = field(call, "db");
  if (!db || db->is_null()) {
    if (dbs) dbs->close_all();
    return Outcome::success(true);
  }
  if (!db->is_string()) return Outcome::failure(shell::invalid_args("db", "close", shell::invalid_type(*db, "a string")));
  const std::string key = db->get<std::string>();
  if (!dbs || !dbs->close(key)) return Outcome::failure("database " + excerpt(key) + " not loaded");
  return Outcome::success(true);
}

// A positive number a test may put in place of a built-in one; the test
// flavour alone reads it.
template <class T>
T tunable(std::string_view env_name, T built_in) {
  const std::string_view text = shell::endpoint(env_name, "");
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && value > 0 ? value : built_in;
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

  // Tests stop the page's statements sooner, so a query that never ends is
  // answered while they wait for it.
  page_policy.time_limit = std::chrono::milliseconds(
      tunable<unsigned>("VANTORELL_SQL_TIME_LIMIT_MS", static_cast<unsigned>(page_policy.time_limit.count())));
  set_core_time_limit(std::chrono::milliseconds(
      tunable<unsigned>("VANTORELL_SQL_CORE_TIME_LIMIT_MS", static_cast<unsigned>(kCoreTimeLimit.count()))));
  // No database is opened here: the interface's first access loads it.
  app.manage(std::make_shared<Databases>(std::make_shared<const PagePolicy>(std::move(page_policy))));
  app.manage(std::make_shared<StatementSeries>());
  app.manage(std::make_shared<ReplyBudget>(tunable<size_t>("VANTORELL_SQL_REPLY_LIMIT_BYTES", kMaxSelectReplyBytes)));
  app.register_plugin_command("plugin:sql|load", {true, guarded<sql_load>});
  app.register_plugin_command("plugin:sql|execute", {true, guarded<sql_execute>, shell::BodySize::Bulk});
  app.register_plugin_command("plugin:sql|select", {true, guarded<sql_select>, shell::BodySize::Bulk});
  app.register_plugin_command("plugin:sql|close", {true, guarded<sql_close>});
  // A restart waits for the page's writes but not for its reads: each is
  // stopped, and answered so.
  app.add_restart_cut([&app] {
    if (auto reader = journal(app)) reader->stop_reads();
  });
  // Closing the pools checkpoints the write-ahead log into the file before the
  // process ends.
  app.add_exit_step([&app] {
    if (Databases* dbs = databases(app)) dbs->close_all();
  });
}

}  // namespace vantorell::db
