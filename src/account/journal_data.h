#pragma once
// The journal data of a folder (the database, its write-ahead companions and
// the screenshots) moved as one piece between the data folder and the parked
// journals of other accounts.
#include <array>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>

namespace vantorell::account {

namespace fs = std::filesystem;

// The database goes last and comes back first: its -wal and -shm must never
// be separated from it by a move that stopped half-way.
inline constexpr std::array<const char*, 4> kJournalItems = {"vantorell.db", "vantorell.db-wal", "vantorell.db-shm",
                                                             "screenshots"};

// Any of the four items exists (a status that cannot be read counts as absent).
bool holds_journal_data(const fs::path& folder);

// Creates the target and renames each existing item into it, replacing a file
// of the same name there. On failure the items already moved are moved back,
// so the source is whole again, and the error is returned.
std::optional<std::string> move_journal_data(const fs::path& source, const fs::path& target);

// The same for the named items, in the given order.
std::optional<std::string> move_items(const fs::path& source, const fs::path& target,
                                      std::initializer_list<const char*> items);

}  // namespace vantorell::account
