#pragma once
// Who owns the journal in the data folder. Each account that signs in on this
// computer keeps its own journal: the owner's is open, the others are parked
// under accounts/<id>. A sign-in of another account schedules a switch that
// the next start carries out, before any database connection exists.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/command_args.h"

namespace vantorell::account {

namespace fs = std::filesystem;

enum class Claim { Claimed, Same, Switch };
std::string_view claim_word(Claim claim);

// True for 36 characters of hexadecimal digits and "-", untrimmed.
bool is_account_id(std::string_view id);

// Decides and records who owns the data folder; the error is the system's text.
std::optional<std::string> decide_local_owner(const fs::path& app_data, const std::string& id, Claim& outcome);

// Writes `.account` = id into every backup folder (not a link) that has no
// valid marker. Best effort: every failure is skipped.
void label_backups(const std::optional<fs::path>& backups_root, const std::string& id);

// Removes accounts/<id> (and the -2, -3… journals parked beside it), the
// backups labelled with the id, and the owner marker when it names the id.
// Replies the number of backup folders removed, or the error text.
std::variant<size_t, std::string> forget_local_data(const fs::path& app_data,
                                                    const std::optional<fs::path>& backups_root,
                                                    const std::string& id);

// The start-up switch. nullopt when nothing was switched; else the previous
// owner (or "unclaimed") once the switch reached its end. Errors come back in
// `error` and leave the switch marker for the next start.
struct SwitchResult {
  std::optional<std::string> previous_owner;
  std::optional<std::string> new_owner;
  std::optional<std::string> error;
};
SwitchResult switch_account_data(const fs::path& app_data);

// The earlier identifier's folder moves into the data folder, the database
// last; a move that stopped part-way is finished at the next start.
std::optional<std::string> move_old_data(const fs::path& old_dir, const fs::path& app_data);

// Commands, given the backups root (none when there is no Documents folder):
// the backups read this module's markers, so where they live is handed in
// rather than asked of them.
shell::Outcome local_data_claim(shell::Context& ctx, const std::optional<fs::path>& backups_root);
shell::Outcome local_data_forget(shell::Context& ctx, const shell::Args& args,  // accountId
                                 const std::optional<fs::path>& backups_root);

}  // namespace vantorell::account
