#include "db/transaction.h"

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "db/database.h"
#include "shell/runtime.h"

namespace vantorell::db {
namespace {

using shell::invalid_type;
using shell::Outcome;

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

std::optional<std::string> check_statement(const Json& s) {
  if (!s.is_object()) return invalid_type(s, "struct Statement");
  auto sql = s.find("sql");
  if (sql == s.end()) return std::string("missing field `sql`");
  if (!sql->is_string()) return invalid_type(*sql, "a string");
  auto values = s.find("values");
  if (values != s.end() && !values->is_null() && !values->is_array()) return invalid_type(*values, "a sequence");
  return std::nullopt;
}

namespace {

// Batches this long are what the page sends for bulk writes.
constexpr size_t kLargeBatch = 1000;

// One batch on one connection: the transaction begins with the first
// statement, and the first failure rolls it back and ends the run; what the
// rest of the body holds is still read, since a fault there is what the
// call reports.
class BatchRun {
 public:
  explicit BatchRun(Databases::Reader journal) : journal_(std::move(journal)) {}
  ~BatchRun() { rollback(); }

  void run(const Json& s) {
    if (!journal_ || error_) return;
    try {
      if (!conn_) begin();
      Connection& conn = **conn_;
      bound_.clear();
      if (auto values = s.find("values"); values != s.end() && values->is_array()) {
        // Converted just before the statement runs: an id it refers to
        // exists only once the earlier statements have run.
        for (const Json& v : *values) bound_.push_back(batch_value(v, ids_.size(), ids_));
      }
      conn.run_in_batch(s.find("sql")->get_ref<const std::string&>(), bound_);
      // Whatever else ended the transaction (a conflict clause that rolls
      // back, say) must not let the rest run outside it.
      if (!conn.in_transaction()) throw DbError("the batch's transaction ended before the batch did");
      ids_.push_back(conn.last_insert_rowid());
    } catch (const std::exception& e) {
      error_ = e.what();
      rollback();
    }
  }

  Outcome finish() {
    if (!journal_) return Outcome::failure("The database is not open yet.");
    if (error_) return Outcome::failure(*error_);
    try {
      // An empty batch still takes a connection and commits nothing.
      if (!conn_) begin();
      (*conn_)->exec("COMMIT");
    } catch (const std::exception& e) {
      rollback();
      return Outcome::failure(e.what());
    }
    return Outcome::success(Json(std::move(ids_)));
  }

  size_t size() const { return ids_.size(); }

 private:
  void begin() {
    conn_.emplace(journal_->acquire());
    (*conn_)->exec("BEGIN");
  }
  // The whole batch or nothing: undo the statements that did run.
  void rollback() {
    if (conn_ && (*conn_)->in_transaction()) sqlite3_exec((*conn_)->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }

  Databases::Reader journal_;
  std::optional<Pool::Lease> conn_;
  std::vector<int64_t> ids_;
  std::vector<BoundValue> bound_;
  std::optional<std::string> error_;
};

// Hands the statements of a batch to its run as they are read. Reading a
// statement's JSON costs about as much as SQLite's own work on it, so past
// the first few hundred statements they run on a thread of their own while
// this one reads on; in order, and never more than a few chunks of them
// waiting, so the batch still never exists parsed whole. Short batches, and
// the head of every batch, run where they are read.
class Feed {
 public:
  explicit Feed(BatchRun& batch) : batch_(batch) {}
  ~Feed() { finish(); }

  void push(Json& statement) {
    if (!runner_.joinable() && batch_.size() < kChunk) return batch_.run(statement);
    filling_.push_back(std::move(statement));
    if (filling_.size() == kChunk) hand_over();
  }

  // Returns once every statement pushed has run.
  void finish() {
    if (!runner_.joinable()) {
      for (Json& s : filling_) batch_.run(s);
      filling_.clear();
      return;
    }
    if (!filling_.empty()) hand_over();
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    ready_cv_.notify_one();
    runner_.join();
  }

 private:
  static constexpr size_t kChunk = 256;
  static constexpr size_t kChunksWaiting = 4;

  void hand_over() {
    if (!runner_.joinable()) runner_ = std::thread([this] { run_chunks(); });
    {
      std::unique_lock lock(mu_);
      room_cv_.wait(lock, [this] { return ready_.size() < kChunksWaiting; });
      ready_.push_back(std::move(filling_));
      filling_ = {};
      if (!spent_.empty()) {
        filling_ = std::move(spent_.front());
        spent_.pop_front();
      }
    }
    ready_cv_.notify_one();
    // Statements that have run are freed here, on the thread that made
    // them: the running thread is the one that sets the pace.
    filling_.clear();
    filling_.reserve(kChunk);
  }

  void run_chunks() {
    std::unique_lock lock(mu_);
    for (;;) {
      ready_cv_.wait(lock, [this] { return !ready_.empty() || done_; });
      if (ready_.empty()) return;
      std::vector<Json> chunk = std::move(ready_.front());
      ready_.pop_front();
      lock.unlock();
      room_cv_.notify_one();
      for (Json& s : chunk) batch_.run(s);
      lock.lock();
      spent_.push_back(std::move(chunk));
    }
  }

  BatchRun& batch_;
  std::vector<Json> filling_;
  std::mutex mu_;
  std::condition_variable ready_cv_, room_cv_;
  std::deque<std::vector<Json>> ready_, spent_;
  bool done_ = false;
  std::thread runner_;
};

}  // namespace

Outcome db_transaction(shell::Context& ctx, const shell::Args& args) {
  BatchRun batch(journal(ctx.app));
  Outcome outcome = Outcome::success();
  std::optional<std::string> err;
  {
    Feed feed(batch);
    err = args.stream([&](Json& s) { feed.push(s); });
  }
  if (err) {
    outcome = Outcome::failure(std::move(*err));
  } else {
    outcome = batch.finish();
  }
  if (batch.size() >= kLargeBatch) {
    // Freed blocks of a large batch stay with the allocator's arenas, where
    // the process would keep them for good; give their pages back. The
    // host frees its buffers only once the reply is written, so the pages
    // are handed back once more a moment later.
    malloc_trim(0);
    shell::Runtime::get().spawn_blocking([] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      malloc_trim(0);
    });
  }
  return outcome;
}

}  // namespace vantorell::db
