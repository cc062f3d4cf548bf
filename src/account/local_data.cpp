/*
 * Keeps the journals of different accounts apart, using two marker files in the data folder: one
 * names the owner, the other a pending switch. local_data_claim compares the signed-in account
 * with the owner and only records a switch; switch_account_data carries it out later by parking
 * the current journal under accounts/ and bringing in the other. local_data_forget erases the
 * parked journals and labelled backups of the account deleted last, and move_old_data takes over
 * the contents of a former data folder.
 */
#include "account/local_data.h"

#include <algorithm>
#include <array>

#include "account/auth_state.h"
#include "account/journal_data.h"
#include "account/markers.h"
#include "account/session.h"
#include "platform/known_folders.h"

namespace vantorell::account {
namespace {


std::string os_text(const std::error_code& ec) { return platform::os_error_text(ec); }

// Links are not followed, so a symlink to a folder is neither labelled nor erased as a backup.
bool is_real_folder(const fs::directory_entry& e) {
  std::error_code ec;
  auto st = e.symlink_status(ec);
  return !ec && fs::is_directory(st);
}

// accounts/<name>, or the first accounts/<name>-N that is free or holds no
// journal data.
fs::path parking_folder(const fs::path& app_data, const std::string& name) {
  fs::path base = app_data / "accounts";
  fs::path candidate = base / name;
  // With journals in accounts/unclaimed and accounts/unclaimed-2, the loop ends at
  // accounts/unclaimed-3. A folder that exists without journal items is reused.
  for (int n = 2; holds_journal_data(candidate); ++n) candidate = base / (name + "-" + std::to_string(n));
  return candidate;
}

void remove_marker_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

std::string_view claim_word(Claim claim) {
  switch (claim) {
    case Claim::Claimed: return "claimed";
    case Claim::Same: return "same";
    case Claim::Switch: return "switch";
  }
  return "";
}

// Exactly 36 hex digits or hyphens. With no "/" or "." possible, the id can serve as a single
// folder name under accounts/.
bool is_account_id(std::string_view id) {
  return id.size() == 36 && std::all_of(id.begin(), id.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '-'; });
}

// Compares the owner marker with id: none claims the folder, the same one confirms it, another
// only writes the switch marker and moves no data. outcome is set only on success, and file errors
// arrive as exceptions that become the returned text.
std::optional<std::string> decide_local_owner(const fs::path& app_data, const std::string& id, Claim& outcome) {
  auto owner = read_account_marker(app_data / kOwnerMarker);
  try {
    if (!owner) {
      fs::create_directories(app_data);
      write_account_marker(app_data / kOwnerMarker, id);
      outcome = Claim::Claimed;
    } else if (*owner == id) {
      // Drops a pending switch: in A's folder B signed in, then A came back before the switch was
      // carried out.
      remove_marker_quietly(app_data / kSwitchMarker);
      outcome = Claim::Same;
    } else {
      write_account_marker(app_data / kSwitchMarker, id);
      outcome = Claim::Switch;
    }
  } catch (const fs::filesystem_error& e) {
    return os_text(e.code());
  }
  return std::nullopt;
}

void label_backups(const std::optional<fs::path>& root, const std::string& id) {
  if (!root) return;
  std::error_code ec;
  for (fs::directory_iterator it(*root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_real_folder(*it) || read_backup_account(it->path())) continue;
    try {
      write_account_marker(it->path() / kBackupMarker, id);
    } catch (const fs::filesystem_error&) {
      // A folder that cannot be labelled stays unlabelled; the next claim tries again.
    }
  }
}

std::variant<size_t, std::string> forget_local_data(const fs::path& app_data, const std::optional<fs::path>& root,
                                                    const std::string& id) {
  std::error_code ec;
  // Journals parked under the id, and under id-2, id-3… when the first name
  // was taken: every one of them is this account's.
  fs::path parked = app_data / "accounts";
  // Collected first and erased afterwards, so the folder is not changed while it is being
  // iterated.
  std::vector<fs::path> doomed;
  for (fs::directory_iterator it(parked, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // For a 36-character id, the id plus "-2" (38 characters) matches, while the id plus "-" or
    // "-old" does not: at least one digit, and nothing but digits, must follow the hyphen.
    bool suffixed = name.size() > id.size() + 1 && name.starts_with(id + "-") &&
                    std::all_of(name.begin() + static_cast<long>(id.size()) + 1, name.end(),
                                [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    if (name == id || suffixed) doomed.push_back(it->path());
  }
  for (const auto& p : doomed) {
    fs::remove_all(p, ec);
    if (ec) return os_text(ec);
  }
  size_t removed = 0;
  if (root) {
    std::vector<fs::path> backups;
    std::error_code lec;
    for (fs::directory_iterator it(*root, lec), end; !lec && it != end; it.increment(lec)) {
      // An unlabelled backup reads as empty, which never equals id, so it is kept.
      if (is_real_folder(*it) && read_backup_account(it->path()) == id) backups.push_back(it->path());
    }
    for (const auto& p : backups) {
      fs::remove_all(p, ec);
      if (ec) return os_text(ec);
      ++removed;
    }
  }
  // The owner marker goes last, so an earlier error leaves it in place and a repeated call
  // continues with what is left.
  if (read_account_marker(app_data / kOwnerMarker) == id) {
    fs::remove(app_data / kOwnerMarker, ec);
    if (ec) return os_text(ec);
  }
  return removed;
}

// Carries out a pending switch in the order park, bring in, write the owner, drop the switch
// marker. Both owner names are filled in only on full success; with nothing pending the result
// keeps its defaults.
SwitchResult switch_account_data(const fs::path& app_data) {
  SwitchResult r;
  auto target = read_account_marker(app_data / kSwitchMarker);
  if (!target) {
    remove_marker_quietly(app_data / kSwitchMarker);
    return r;
  }
  auto owner = read_account_marker(app_data / kOwnerMarker);
  std::error_code ec;
  // Covers an earlier run that wrote the owner but could not remove the switch marker; only that
  // last step is left.
  if (owner == target) {
    fs::remove(app_data / kSwitchMarker, ec);
    if (ec) r.error = os_text(ec);
    return r;
  }
  const std::string parked_name = owner.value_or("unclaimed");
  // Stays empty when there was nothing to park, which tells the roll-back below to do nothing.
  fs::path parked_at;
  if (holds_journal_data(app_data)) {
    parked_at = parking_folder(app_data, parked_name);
    if (auto err = move_journal_data(app_data, parked_at)) {
      r.error = *err;
      return r;
    }
  }
  fs::path incoming = app_data / "accounts" / *target;
  if (holds_journal_data(incoming)) {
    if (auto err = move_journal_data(incoming, app_data)) {
      // Put the outgoing journal back, so the next start parks it again
      // instead of filing the half-brought-in journal under its name.
      if (!parked_at.empty()) (void)move_journal_data(parked_at, app_data);
      r.error = *err;
      return r;
    }
    fs::remove(incoming, ec);  // only when empty; anything left stays parked
    ec.clear();
  }
  try {
    write_account_marker(app_data / kOwnerMarker, *target);
  } catch (const fs::filesystem_error& e) {
    r.error = os_text(e.code());
    return r;
  }
  fs::remove(app_data / kSwitchMarker, ec);
  if (ec) {
    r.error = os_text(ec);
    return r;
  }
  r.previous_owner = parked_name;
  r.new_owner = *target;
  return r;
}

std::optional<std::string> move_old_data(const fs::path& old_dir, const fs::path& app_data) {
  std::error_code ec;
  if (!app_data.has_parent_path() || old_dir == app_data) return std::nullopt;
  // The database decides: absent from the old folder there is nothing to take over, and one
  // already in the new folder must not be overwritten.
  if (!fs::exists(fs::symlink_status(old_dir / "vantorell.db", ec))) return std::nullopt;
  if (fs::exists(fs::symlink_status(app_data / "vantorell.db", ec))) return std::nullopt;
  fs::create_directories(app_data, ec);
  if (ec) return os_text(ec);
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(old_dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) return os_text(ec);
  auto is_journal_file = [](const fs::path& p) {
    auto n = p.filename().string();
    return n == "vantorell.db" || n == "vantorell.db-wal" || n == "vantorell.db-shm";
  };
  // Everything else first; the database with its log as the very last step,
  // so a move that stops early is taken up again at the next start (the old
  // folder still holds the database then).
  for (const auto& p : entries) {
    if (is_journal_file(p)) continue;
    // An item already in the new folder wins; the old copy stays behind, and the old folder is
    // then kept too.
    if (fs::exists(fs::symlink_status(app_data / p.filename(), ec))) continue;
    fs::rename(p, app_data / p.filename(), ec);
    if (ec) return os_text(ec);
  }
  if (auto err = move_items(old_dir, app_data, {"vantorell.db-wal", "vantorell.db-shm", "vantorell.db"})) return *err;
  fs::remove(old_dir, ec);  // only when empty
  return std::nullopt;
}

shell::Outcome local_data_claim(shell::Context& ctx, const std::optional<fs::path>& backups_root) {
  auto* auth = ctx.app.try_state<Auth>();
  auto id = auth ? current_account_id(*auth) : std::nullopt;
  if (!id) return shell::Outcome::failure("Not signed in.");
  if (!is_account_id(*id)) return shell::Outcome::failure("Unexpected account id.");
  auto dir = ctx.app.app_data_dir();
  if (!dir) return shell::Outcome::failure("unknown path");
  Claim outcome{};
  if (auto err = decide_local_owner(*dir, *id, outcome)) return shell::Outcome::failure(*err);
  // Only a first claim labels backups; on Same or Switch an unlabelled one stays as it is.
  if (outcome == Claim::Claimed) label_backups(backups_root, *id);
  return shell::Outcome::success(std::string(claim_word(outcome)));
}

shell::Outcome local_data_forget(shell::Context& ctx, const shell::Args& args,
                                 const std::optional<fs::path>& backups_root) {
  std::string id = args.text(0);
  if (!is_account_id(id)) return shell::Outcome::failure("Unexpected account id.");
  // Only the account this process has just deleted on the service: no page
  // can erase another account's parked journal and backups.
  auto* auth = ctx.app.try_state<Auth>();
  {
    std::lock_guard lock(auth->deleted_mu);
    // An empty deleted_account never equals id, so without a deletion in this process the call is
    // refused. The value is not cleared here, so an erase that failed can be asked for again.
    if (auth->deleted_account != id) return shell::Outcome::failure("This account was not deleted.");
  }
  auto dir = ctx.app.app_data_dir();
  if (!dir) return shell::Outcome::failure("unknown path");
  auto r = forget_local_data(*dir, backups_root, id);
  if (r.index() == 1) return shell::Outcome::failure(std::get<1>(r));
  // Replies the number of backup folders erased; parked journals are not counted.
  return shell::Outcome::success(std::get<0>(r));
}

}  // namespace vantorell::account
