#include "backups/pre_update.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <vector>

#include "account/markers.h"
#include "backups/backups.h"
#include "backups/files.h"
#include "db/database.h"
#include "db/migrations.h"
#include "platform/known_folders.h"

namespace vantorell::backups {

namespace fs = std::filesystem;
using Kind = PreUpdateBackupOutcome::Kind;

namespace {

constexpr const char* kNamePart = "before update";
constexpr size_t kKept = 3;

[[noreturn]] void fail(std::string text) { throw std::runtime_error(std::move(text)); }

std::string fs_error(const fs::filesystem_error& e) { return platform::os_error_text(e.code()); }

// A copy made by the database engine itself (so whatever the write-ahead log
// holds is included), then opened again and checked before it counts. The
// journal is only read: nothing of it may change before the page loads it.
void vacuum_copy(const fs::path& source, const fs::path& target, int64_t expected) {
  {
    auto conn = open_backup_database(source, true);
    // Bound rather than spliced into the statement: the path may hold quotes.
    conn->run("VACUUM INTO $1", {target.string()});
  }
  std::string check;
  {
    auto conn = open_backup_database(target, false);
    conn->run("PRAGMA quick_check", {}, [&](sqlite3_stmt* s) {
      if (check.empty() && sqlite3_column_text(s, 0)) check = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    });
  }
  if (check != "ok" || schema_version(target) != expected) fail("The backup copy didn't verify.");
}

struct Kept {
  int64_t mtime_ns;
  fs::path folder;
};

// Pre-update folders of this owner (the same id, or unmarked while the
// journal is unclaimed) that hold a database, with its modification time.
std::vector<Kept> list_pre_update_backups(const fs::path& root, const std::optional<std::string>& owner) {
  std::vector<Kept> out;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path folder = it->path();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (folder.filename().string().find(kNamePart) == std::string::npos) continue;
    if (account::read_backup_account(folder) != owner) continue;
    if (::stat((folder / kBackupDatabase).c_str(), &st) != 0) continue;
    out.push_back({int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, folder});
  }
  return out;
}

// Keeps the new folder and the newest others up to three in all. The new
// folder is never a candidate for removal: other folders may carry later
// times (a clock set back, folders copied in from another computer), and
// removing the copy just made would lose the only pre-migration backup.
void prune(const fs::path& root, const std::optional<std::string>& owner, const fs::path& made) {
  auto kept = list_pre_update_backups(root, owner);
  std::erase_if(kept, [&](const Kept& k) { return k.folder == made; });
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.mtime_ns > b.mtime_ns; });
  for (size_t i = kKept - 1; i < kept.size(); ++i) {
    std::error_code ec;
    fs::remove_all(kept[i].folder, ec);
  }
}

fs::path folder_backup(const fs::path& data_dir, const fs::path& root, const std::optional<std::string>& owner,
                       int64_t stored, int64_t now) {
  try {
    fs::create_directories(root);
  } catch (const fs::filesystem_error& e) {
    fail(fs_error(e));
  }
  const fs::path folder = free_folder_name(root, utc_stamp(now) + " " + kNamePart);
  try {
    fs::create_directories(folder);
  } catch (const fs::filesystem_error& e) {
    fail(fs_error(e));
  }
  try {
    if (owner) account::write_account_marker(folder / account::kBackupMarker, *owner);
    const fs::path shots = data_dir / kScreenshotsFolder;
    if (fs::exists(shots)) copy_dir_recursive(shots, folder / kScreenshotsFolder);
    reached("pre-update copying");
    vacuum_copy(data_dir / db::kJournalFile, folder / kBackupDatabase, stored);
  } catch (const std::exception& e) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (auto fe = dynamic_cast<const fs::filesystem_error*>(&e)) fail(fs_error(*fe));
    fail(e.what());
  }
  return folder;
}

// "YYYY-MM-DD HHMM", then " before update" (folder_backup's names) or
// nothing or " before restore" (the page's, from its local time and its one
// note), optionally followed by " (n)": the names backups are made under,
// and nothing a person is likely to type.
bool is_made_backup_name(std::string_view name) {
  static constexpr std::string_view kShape = "0000-00-00 0000";
  if (name.size() < kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i)
    if (kShape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(name[i])) : name[i] != kShape[i]) return false;
  name.remove_prefix(kShape.size());
  for (std::string_view note : {" before update", " before restore"})
    if (name.starts_with(note)) {
      name.remove_prefix(note.size());
      break;
    }
  if (name.empty()) return true;
  if (!name.starts_with(" (") || !name.ends_with(')') || name.size() < 4) return false;
  name = name.substr(2, name.size() - 3);
  return std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A backup folder that a kill left without its database (a start killed
// while copying, a page gone between preparing the folder and writing the
// copy): it is never listed, pruned or restored, so nothing else would ever
// remove it. Only a real folder (no link) of this owner, named as backups
// are named and holding nothing but what is written before the copy.
bool is_half_made(const fs::path& folder, const std::optional<std::string>& owner) {
  if (!is_made_backup_name(folder.filename().string()) || !is_real_folder(folder)) return false;
  struct stat st {};
  if (::lstat((folder / kBackupDatabase).c_str(), &st) == 0 || errno != ENOENT) return false;
  if (auto marker = account::read_backup_account(folder); marker && marker != owner) return false;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The marker is written under its name plus ".tmp" and renamed.
    if (name != account::kBackupMarker && name != std::string(account::kBackupMarker) + ".tmp" &&
        name != kScreenshotsFolder)
      return false;
  }
  return !ec;
}

}  // namespace

void remove_half_made_backups(const fs::path& root, const std::optional<std::string>& owner) {
  std::vector<fs::path> doomed;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (is_half_made(it->path(), owner)) doomed.push_back(it->path());
  // remove_all takes a link inside the folder away as a link, never what
  // it points to.
  for (const auto& folder : doomed) fs::remove_all(folder, ec);
}

std::string utc_stamp(int64_t now) {
  std::time_t t = static_cast<std::time_t>(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H%M", &tm);
  return buf;
}

std::optional<int64_t> schema_version(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !db::begins_as_database(file)) return std::nullopt;
  try {
    auto conn = open_backup_database(file, true);
    return db::schema_version(*conn);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

PreUpdateBackupOutcome pre_update_backup(const fs::path& data_dir, const fs::path& root,
                                         const std::optional<std::string>& owner, int64_t newest, int64_t now) {
  const fs::path database = data_dir / db::kJournalFile;
  const auto stored = schema_version(database);
  if (!stored || *stored >= newest) return {};

  std::string folder_error;
  try {
    fs::path folder = folder_backup(data_dir, root, owner, *stored, now);
    prune(root, owner, folder);
    return {Kind::FolderMade, folder, {}};
  } catch (const std::exception& e) {
    folder_error = e.what();
  }

  const fs::path internal = data_dir / "pre-update-backup";
  std::error_code ec;
  fs::create_directories(internal, ec);
  if (ec) return {Kind::Failed, {}, folder_error + "; " + platform::os_error_text(ec)};
  std::string name = utc_stamp(now);
  std::replace(name.begin(), name.end(), ' ', '-');
  const fs::path target = internal / (name + "-v" + std::to_string(*stored) + ".db");
  fs::remove(target, ec);
  try {
    vacuum_copy(database, target, *stored);
  } catch (const std::exception& e) {
    return {Kind::Failed, {}, folder_error + "; " + e.what()};
  }
  return {Kind::InternalCopyMade, target, {}};
}

void backup_before_update(const fs::path& data_dir) {
  const auto root = backups_dir();
  if (!root.ok()) return;
  const auto owner = account::read_account_marker(data_dir / account::kOwnerMarker);
  remove_half_made_backups(root.path, owner);
  const int64_t now = std::max<int64_t>(0, static_cast<int64_t>(std::time(nullptr)));
  const auto out = pre_update_backup(data_dir, root.path, owner, db::newest_version(db::migrations()), now);
  if (out.kind == Kind::Failed) std::cerr << "Could not back up before the update: " << out.error << std::endl;
}

}  // namespace vantorell::backups
