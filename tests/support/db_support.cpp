/*
 * Builds, opens and reads back journal database files for tests. Query results become JSON rows,
 * and scalar() and snapshot() build on that, so whole databases can be compared as plain values.
 */
#include "support/db_support.h"

#include <fstream>
#include <iterator>
#include <span>

namespace vantorell::testing {

namespace fs = std::filesystem;

void remove_database(const fs::path& path) {
  // A leftover log or journal could be applied to a new database at the same path, so the
  // companions go too. Removing a file that does not exist is not an error.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path.string() + suffix);
}

void build_database_at(const fs::path& path, int64_t version) {
  remove_database(path);
  fs::create_directories(path.parent_path());
  auto conn = db::Connection::open(path, db::OpenOptions{.create = true});
  conn->exec("PRAGMA journal_mode = WAL");
  const auto& all = db::migrations();
  std::vector<db::Migration> upto;
  for (const auto& m : all)
    if (m.version <= version) upto.push_back(m);
  db::run_migrations(*conn, upto);
}

std::unique_ptr<db::Connection> open_db(const fs::path& path) { return db::Connection::open(path); }

std::unique_ptr<db::Connection> open_beside_core(const fs::path& path) {
  auto conn = db::Connection::open(path);
  sqlite3_db_config(conn->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  return conn;
}

Json query(db::Connection& conn, const std::string& sql) {
  Json rows = Json::array();
  conn.run(sql, {}, [&](sqlite3_stmt* s) {
    Json row = Json::object();
    // Values are keyed by column name, so two columns with the same name collapse into one; give
    // them aliases.
    for (int c = 0; c < sqlite3_column_count(s); ++c) row[sqlite3_column_name(s, c)] = db::column_json(s, c);
    rows.push_back(std::move(row));
  });
  return rows;
}

Json scalar(db::Connection& conn, const std::string& sql) {
  Json rows = query(conn, sql);
  // No rows gives JSON null, and rows after the first are ignored.
  if (rows.empty()) return nullptr;
  return rows[0].begin().value();
}

Json snapshot(db::Connection& conn) {
  Json out = Json::object();
  for (const auto& t : query(conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    const std::string name = t["name"];
    // The explicit order keeps two pictures comparable regardless of how rows are stored.
    out[name] = query(conn, "SELECT * FROM \"" + name + "\" ORDER BY 1, 2");
  }
  // Catches a changed index or trigger even when all rows are equal.
  out["_schema"] = query(conn, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
  return out;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vantorell::testing
