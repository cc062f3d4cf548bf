#include "db/migrations.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>

extern "C" {
struct MigrationBlob {
  const char* name;
  const char* data;
  uint64_t size;
};
extern const MigrationBlob vantorell_migrations_table[];
extern const uint64_t vantorell_migrations_count;
}

namespace vantorell::db {
namespace {

// "0004_candles_m30.sql" -> version 4, description "candles_m30".
Migration from_blob(const MigrationBlob& blob) {
  std::string_view name(blob.name);
  size_t underscore = name.find('_');
  int64_t version = 0;
  std::from_chars(name.data(), name.data() + underscore, version);
  std::string_view description = name.substr(underscore + 1);
  if (description.ends_with(".sql")) description.remove_suffix(4);
  return Migration{version, std::string(description), std::string_view(blob.data, blob.size), MigrationKind::Up};
}

std::string history_sql(std::string_view templ) {
  std::string s(templ);
  for (size_t at; (at = s.find("{history}")) != std::string::npos;) s.replace(at, 9, kHistoryTable);
  return s;
}

// A history holds one short row per migration; a read of it that takes
// longer is not reading the runner's table.
constexpr std::chrono::seconds kHistoryReadLimit{5};

// Rolls back an open transaction when a step fails; the failure that caused
// it is the one reported.
void roll_back(Connection& conn) {
  if (conn.in_transaction()) sqlite3_exec(conn.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace

const std::vector<Migration>& migrations() {
  static const std::vector<Migration> list = [] {
    std::vector<Migration> out;
    for (uint64_t i = 0; i < vantorell_migrations_count; ++i) out.push_back(from_blob(vantorell_migrations_table[i]));
    return out;
  }();
  return list;
}

int64_t newest_version(std::span<const Migration> list) {
  int64_t newest = 0;
  for (const auto& m : list) newest = std::max(newest, m.version);
  return newest;
}

Checksum checksum(std::string_view sql) {
  Checksum out{};
  unsigned int len = 0;
  EVP_Digest(sql.data(), sql.size(), out.data(), &len, EVP_sha384(), nullptr);
  return out;
}

void run_migrations(Connection& conn, std::span<const Migration> list) {
  conn.exec(history_sql(
      "CREATE TABLE IF NOT EXISTS {history} (\n"
      "    version BIGINT PRIMARY KEY,\n"
      "    description TEXT NOT NULL,\n"
      "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
      "    success BOOLEAN NOT NULL,\n"
      "    checksum BLOB NOT NULL,\n"
      "    execution_time BIGINT NOT NULL\n"
      ")"));

  // The page may have put a view of its own in the history's place; the
  // history is read only as the table this runner made.
  std::optional<int64_t> dirty;
  conn.read_own_table(kHistoryTable,
                      history_sql("SELECT version FROM main.{history} WHERE success = false ORDER BY version LIMIT 1"),
                      [&](sqlite3_stmt* s) { dirty = sqlite3_column_int64(s, 0); }, kHistoryReadLimit);
  if (dirty) {
    throw DbError("migration " + std::to_string(*dirty) + " is partially applied; fix and remove its row from the `" +
                  std::string(kHistoryTable) + "` table");
  }

  std::map<int64_t, std::string> applied;
  conn.read_own_table(
      kHistoryTable, history_sql("SELECT version, checksum FROM main.{history} ORDER BY version"),
      [&](sqlite3_stmt* s) {
        auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, 1));
        applied[sqlite3_column_int64(s, 0)] = std::string(bytes ? bytes : "", sqlite3_column_bytes(s, 1));
      },
      kHistoryReadLimit);
  // A version this build does not know means a newer build upgraded the file;
  // refusing before anything runs leaves that file exactly as it is.
  for (const auto& [version, sum] : applied) {
    bool known = std::any_of(list.begin(), list.end(), [&](const Migration& m) { return m.version == version; });
    if (!known) {
      throw DbError("migration " + std::to_string(version) +
                    " was previously applied but is missing in the resolved migrations");
    }
  }

  for (const Migration& m : list) {
    if (m.kind != MigrationKind::Up) continue;
    const Checksum sum = checksum(m.sql);
    if (auto it = applied.find(m.version); it != applied.end()) {
      if (it->second != std::string_view(reinterpret_cast<const char*>(sum.data()), sum.size())) {
        throw DbError("migration " + std::to_string(m.version) + " was previously applied but has been modified");
      }
      continue;
    }

    const auto started = std::chrono::steady_clock::now();
    auto step = [&](auto&& fn, bool script) {
      try {
        fn();
      } catch (const DbError& e) {
        roll_back(conn);
        throw DbError(script ? "while executing migration " + std::to_string(m.version) + ": " + e.what()
                             : std::string("while executing migrations: ") + e.what());
      }
    };
    step([&] { conn.exec("BEGIN"); }, false);
    step([&] { conn.exec(m.sql); }, true);
    step(
        [&] {
          conn.run(history_sql("INSERT INTO {history} (version, description, success, checksum, execution_time) "
                               "VALUES ($1, $2, TRUE, $3, -1)"),
                   {m.version, m.description, Blob{std::string(reinterpret_cast<const char*>(sum.data()), sum.size())}}, {});
        },
        false);
    step([&] { conn.exec("COMMIT"); }, false);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    step(
        [&] {
          conn.run(history_sql("UPDATE {history} SET execution_time = $1 WHERE version = $2"),
                   {static_cast<int64_t>(elapsed), m.version}, {});
        },
        false);
  }
}

std::optional<int64_t> schema_version(Connection& conn) {
  std::optional<int64_t> version;
  try {
    // Read before the page exists (the pre-update backup) and from backup
    // folders anyone may fill: only the history table itself is read.
    conn.read_own_table(
        kHistoryTable, history_sql("SELECT max(version) FROM main.{history} WHERE success = 1"),
        [&](sqlite3_stmt* s) {
          if (sqlite3_column_type(s, 0) != SQLITE_NULL) version = sqlite3_column_int64(s, 0);
        },
        kHistoryReadLimit, {"max"});
  } catch (const DbError&) {
    return std::nullopt;
  }
  return version;
}

}  // namespace vantorell::db
