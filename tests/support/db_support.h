#pragma once
// Test support for the journal database: real database files at any schema
// version, built by the same runner the load uses, so upgrade paths are
// tested from genuinely old files.
#include <filesystem>
#include <string>
#include <vector>

#include "db/migrations.h"
#include "db/sqlite.h"
#include "shell/json.h"

namespace vantorell::testing {

// Creates (or replaces) the database file at `path` the way the load creates
// one (write-ahead log) and applies the built-in migrations up to `version`.
void build_database_at(const std::filesystem::path& path, int64_t version);

// Removes a database file with its -wal and -shm companions.
void remove_database(const std::filesystem::path& path);

// Opens an existing database file with the journal's connection defaults.
std::unique_ptr<db::Connection> open_db(const std::filesystem::path& path);

// Opens the journal of a running core as another program would, closing
// without a checkpoint: a connection that closes while none of the core's is
// inside a transaction would otherwise take itself for the last and remove
// the write-ahead log and shared memory the core's connections still use.
std::unique_ptr<db::Connection> open_beside_core(const std::filesystem::path& path);

// Every row of a query as JSON objects (columns in query order).
Json query(db::Connection& conn, const std::string& sql);

// One value of a one-row, one-column query.
Json scalar(db::Connection& conn, const std::string& sql);

// A full picture of a database's contents: every table (the history and
// sqlite_sequence included) with all its rows in rowid / key order. Two equal
// pictures mean nothing observable changed.
Json snapshot(db::Connection& conn);

// The bytes of a file ("" when it does not exist).
std::string file_bytes(const std::filesystem::path& path);

}  // namespace vantorell::testing
