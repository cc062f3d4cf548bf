#include "db/database.h"

#include <system_error>

#include "platform/known_folders.h"
#include "shell/app.h"

namespace vantorell::db {

namespace fs = std::filesystem;

Pool::Pool(fs::path path, size_t max_connections, std::chrono::milliseconds wait,
           std::shared_ptr<const PagePolicy> page_policy)
    : path_(std::move(path)), max_(max_connections), wait_(wait), page_policy_(std::move(page_policy)) {}

Pool::~Pool() = default;

Pool::Lease::~Lease() {
  if (!conn_) return;
  bool keep = true;
  if (conn_->in_transaction()) {
    sqlite3_exec(conn_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    keep = !conn_->in_transaction();
  }
  pool_->give_back(std::move(conn_), keep);
}

Pool::Lease Pool::acquire() {
  std::unique_lock lock(mu_);
  const auto deadline = std::chrono::steady_clock::now() + wait_;
  for (;;) {
    if (closed_) throw DbError("attempted to acquire a connection on a closed pool");
    if (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      lent_.push_back(conn.get());
      return Lease(shared_from_this(), std::move(conn));
    }
    if (open_ < max_) {
      ++open_;
      lock.unlock();
      try {
        auto conn = Connection::open(path_);
        conn->set_page_policy(page_policy_);
        lock.lock();
        lent_.push_back(conn.get());
        return Lease(shared_from_this(), std::move(conn));
      } catch (...) {
        if (!lock.owns_lock()) lock.lock();
        --open_;
        cv_.notify_one();
        throw;
      }
    }
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() && open_ >= max_) {
      throw DbError("pool timed out while waiting for an open connection");
    }
  }
}

void Pool::give_back(std::unique_ptr<Connection> conn, bool keep) {
  std::unique_ptr<Connection> dropped;
  {
    std::lock_guard lock(mu_);
    std::erase(lent_, conn.get());
    if (!keep || closed_) {
      --open_;
      dropped = std::move(conn);
    } else {
      idle_.push_back(std::move(conn));
    }
  }
  cv_.notify_one();
}

void Pool::close() {
  std::vector<std::unique_ptr<Connection>> idle;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    idle.swap(idle_);
    open_ -= idle.size();
  }
  cv_.notify_all();
}

void Pool::stop_reads() {
  std::lock_guard lock(mu_);
  for (Connection* conn : lent_) conn->stop_reading();
}

bool Pool::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

Databases::Reader Databases::read(std::string_view key) const {
  std::shared_lock lock(mu_);
  auto it = pools_.find(key);
  if (it == pools_.end()) return Reader(std::shared_lock<std::shared_mutex>(), nullptr);
  auto pool = it->second;
  return Reader(std::move(lock), std::move(pool));
}

std::shared_ptr<Pool> Databases::find(std::string_view key) const {
  std::shared_lock lock(mu_);
  auto it = pools_.find(key);
  return it == pools_.end() ? nullptr : it->second;
}

void Databases::insert(std::string key, std::shared_ptr<Pool> pool) {
  // The write lock waits for every statement on the registered pools; a
  // query of the page that would run for long is not worth that wait.
  if (auto current = find(key)) current->stop_reads();
  std::shared_ptr<Pool> old;
  {
    std::unique_lock lock(mu_);
    auto& slot = pools_[std::move(key)];
    old = std::exchange(slot, std::move(pool));
  }
  if (old) old->close();
}

bool Databases::close(std::string_view key) {
  if (auto current = find(key)) current->stop_reads();
  std::shared_ptr<Pool> pool;
  {
    std::unique_lock lock(mu_);
    auto it = pools_.find(key);
    if (it == pools_.end()) return false;
    pool = std::move(it->second);
    pools_.erase(it);
  }
  pool->close();
  return true;
}

void Databases::close_all() {
  {
    std::shared_lock lock(mu_);
    for (auto& [key, pool] : pools_) pool->stop_reads();
  }
  std::map<std::string, std::shared_ptr<Pool>, std::less<>> pools;
  {
    std::unique_lock lock(mu_);
    pools.swap(pools_);
  }
  for (auto& [key, pool] : pools) pool->close();
}

Databases* databases(shell::App& app) { return app.try_state<Databases>(); }

Databases::Reader journal(shell::App& app) {
  Databases* dbs = databases(app);
  if (!dbs) return Databases::Reader(std::shared_lock<std::shared_mutex>(), nullptr);
  return dbs->read(kJournalKey);
}

std::string load(shell::App& app, std::string_view key) {
  // The key names a file inside the data folder; only the journal's own key
  // is accepted, so no caller can make the core open or create another file.
  if (key != kJournalKey) {
    throw DbError("only the journal database " + std::string(kJournalKey) + " can be loaded, not " + excerpt(key));
  }
  Databases* dbs = databases(app);
  if (!dbs) throw DbError("the SQL plugin is not set up");
  std::lock_guard serial(dbs->load_mutex());
  auto folder = app.app_data_dir();
  if (!folder) throw DbError("unknown path");
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) throw DbError(platform::os_error_text(ec));
  const fs::path file = *folder / kJournalFile;

  // Write-ahead logging is chosen once, when the file is born; an existing
  // file keeps whatever journal mode it has.
  if (!fs::exists(file, ec)) {
    auto creator = Connection::open(file, OpenOptions{.create = true});
    creator->exec("PRAGMA journal_mode = WAL");
  } else if (fs::is_regular_file(file, ec) && fs::file_size(file, ec) > 0 && !begins_as_database(file)) {
    // Refused before the engine sees it, in the engine's own words, so the
    // logs beside a damaged journal stay for whoever tries to rescue it.
    throw DbError(database_error_text(SQLITE_NOTADB, sqlite3_errstr(SQLITE_NOTADB)));
  }

  auto pool = std::make_shared<Pool>(file, Pool::kMaxConnections, Pool::kAcquireWait, dbs->page_policy());
  {
    auto conn = pool->acquire();
    run_migrations(*conn, migrations());
    add_read_indexes(*conn);
  }
  dbs->insert(std::string(key), std::move(pool));
  return std::string(key);
}

void add_read_indexes(Connection& conn) {
  // The timeline reads the trades linked to each screenshot of a page; the
  // links' own key leads with the trade, so without this index every listed
  // screenshot would read every link. It sits beside the migrations, not
  // in them, since a read path asks for it, not the stored data. A file
  // whose links are not the schema's table (a view in its place) opens
  // without it: an index is no reason to refuse the trader's journal.
  bool links_table = false;
  conn.run("SELECT count(*) FROM main.sqlite_schema WHERE type = 'table' AND name = 'trade_screenshots'", {},
           [&](sqlite3_stmt* s) { links_table = sqlite3_column_int64(s, 0) == 1; });
  if (links_table)
    conn.exec("CREATE INDEX IF NOT EXISTS idx_trade_screenshots_screenshot ON trade_screenshots (screenshot_id)");
}

std::unique_ptr<Connection> open_existing(const fs::path& path, bool read_only) {
  return Connection::open(path, OpenOptions{.create = false, .read_only = read_only});
}

}  // namespace vantorell::db
