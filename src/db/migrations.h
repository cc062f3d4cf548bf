#pragma once
// The journal's schema migrations: the built-in list (embedded byte for byte
// from migrations/*.sql), the runner that applies them with a checksummed
// history, and the schema version of a database file.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"

namespace vantorell::db {

enum class MigrationKind { Up, Down };

struct Migration {
  int64_t version;
  std::string description;
  std::string_view sql;  // the script's exact bytes (CR LF line ends)
  MigrationKind kind;
};

// The built-in list for sqlite:vantorell.db, in ascending version order.
const std::vector<Migration>& migrations();

// The newest version of a list: its largest version, 0 for an empty list.
int64_t newest_version(std::span<const Migration> list);

// The table in which the runner records every applied migration.
inline constexpr std::string_view kHistoryTable = "_migrations";

using Checksum = std::array<unsigned char, 48>;
// SHA-384 of the script's exact bytes.
Checksum checksum(std::string_view sql);

// Applies the pending migrations of `list` to the connection's database, each
// in its own transaction, recording each in the history table. Throws DbError
// with the texts the interface shows:
//   "migration <v> is partially applied; ..." (a history row not marked successful)
//   "migration <v> was previously applied but is missing in the resolved migrations"
//   "migration <v> was previously applied but has been modified"
//   "while executing migration <v>: <error>"
//   "while executing migrations: <error>"
void run_migrations(Connection& conn, std::span<const Migration> list);

// The schema version of a database: the largest version among its history
// rows marked successful; nothing when there is no history table, no such
// row, or the query fails.
std::optional<int64_t> schema_version(Connection& conn);

}  // namespace vantorell::db
