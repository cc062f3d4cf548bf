#pragma once
// The journal's connection pool and the registry of open databases. The
// interface's load opens (and migrates) `sqlite:vantorell.db` and registers a
// pool under that key; batches, queries and the restore find it here.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "db/migrations.h"
#include "db/sqlite.h"

namespace vantorell::shell {
class App;
}

namespace vantorell::db {

// The one database key the interface may load.
inline constexpr std::string_view kJournalKey = "sqlite:vantorell.db";
inline constexpr std::string_view kJournalFile = "vantorell.db";

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  static constexpr size_t kMaxConnections = 10;
  static constexpr std::chrono::seconds kAcquireWait{30};

  explicit Pool(std::filesystem::path path, size_t max_connections = kMaxConnections,
                std::chrono::milliseconds wait = kAcquireWait, std::shared_ptr<const PagePolicy> page_policy = {});
  ~Pool();

  // A connection on loan; it goes back to the pool when the lease ends. A
  // connection left inside a transaction is rolled back first, and closed
  // when even that fails, so no half-done batch reaches the next borrower.
  class Lease {
   public:
    Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn)
        : pool_(std::move(pool)), conn_(std::move(conn)) {}
    Lease(Lease&&) = default;
    ~Lease();
    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_.get(); }
    // Closes the connection instead of lending it again (its state is in
    // doubt, e.g. a database it attached could not be detached).
    void discard() {
      if (conn_) pool_->give_back(std::move(conn_), false);
    }

   private:
    std::shared_ptr<Pool> pool_;
    std::unique_ptr<Connection> conn_;
  };

  // Waits for a free connection (opening a new one while below the maximum).
  // Throws DbError with the pool's time-out text, or when the pool is closed.
  Lease acquire();

  // Closes the idle connections now and every lent one when it comes back.
  void close();
  bool closed() const;

  // Stops the page's statements running on lent connections that only read
  // (see Connection::stop_reading): a load or close that replaces this pool
  // then waits only for writes, which end by their time limit at the latest.
  void stop_reads();

  const std::filesystem::path& path() const { return path_; }

 private:
  void give_back(std::unique_ptr<Connection> conn, bool keep = true);

  std::filesystem::path path_;
  size_t max_;
  std::chrono::milliseconds wait_;
  std::shared_ptr<const PagePolicy> page_policy_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Connection>> idle_;
  // Connections on loan; each leaves this list, under the lock, before it
  // can be closed, so stop_reads() never reaches a closed one.
  std::vector<Connection*> lent_;
  size_t open_ = 0;
  bool closed_ = false;
};

// The SQL plugin's map of open databases, behind a read-write lock.
class Databases {
 public:
  explicit Databases(std::shared_ptr<const PagePolicy> page_policy = {}) : page_policy_(std::move(page_policy)) {}
  // What the page may do on the connections of the pools opened here.
  const std::shared_ptr<const PagePolicy>& page_policy() const { return page_policy_; }

  // A pool looked up under the read lock, which stays held as long as this
  // object lives, so a load (which takes the write lock to replace the pool)
  // waits until the work on the old pool has finished.
  class Reader {
   public:
    Reader(std::shared_lock<std::shared_mutex> lock, std::shared_ptr<Pool> pool)
        : lock_(std::move(lock)), pool_(std::move(pool)) {}
    Pool* operator->() const { return pool_.get(); }
    explicit operator bool() const { return pool_ != nullptr; }
    std::shared_ptr<Pool> pool() const { return pool_; }

   private:
    std::shared_lock<std::shared_mutex> lock_;
    std::shared_ptr<Pool> pool_;
  };

  Reader read(std::string_view key) const;
  // The pool under a key without holding the lock; nullptr when none.
  std::shared_ptr<Pool> find(std::string_view key) const;
  // Registers a pool, replacing (and closing) an earlier one under the key.
  void insert(std::string key, std::shared_ptr<Pool> pool);
  // Removes and closes one pool; false when the key was not loaded.
  bool close(std::string_view key);
  void close_all();

  // Held for a whole load: two loads at once (two pages starting together)
  // would otherwise both try to apply the same migrations, and the later one
  // would fail on tables the earlier one had just created.
  std::mutex& load_mutex() { return load_mu_; }

 private:
  std::shared_ptr<const PagePolicy> page_policy_;
  std::mutex load_mu_;
  mutable std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<Pool>, std::less<>> pools_;
};

// The registry of the running application (registered by the SQL plugin);
// nullptr before the plugin is set up.
Databases* databases(shell::App& app);

// The journal's pool when the interface has loaded it, under the read lock.
Databases::Reader journal(shell::App& app);

// Opens and migrates the database of `key` in the app data folder and
// registers its pool. Only `sqlite:vantorell.db` is accepted. Returns the key,
// or throws DbError / std::runtime_error with the text the interface shows.
std::string load(shell::App& app, std::string_view key);

// Adds the indexes the core keeps beside the migrations (read paths of the
// interface), where their tables are the schema's own.
void add_read_indexes(Connection& conn);

// Opens a separate database file (a backup, a staging copy, the pre-update
// copy) with the journal's connection defaults; never creates the file.
std::unique_ptr<Connection> open_existing(const std::filesystem::path& path, bool read_only);

}  // namespace vantorell::db
