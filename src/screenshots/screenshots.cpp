#include "screenshots/screenshots.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/image_format.h"
#include "platform/known_folders.h"

namespace vantorell::screenshots {
namespace {

namespace fs = std::filesystem;
using shell::Args;
using shell::Context;
using shell::Outcome;

constexpr std::string_view kInvalidPath = "invalid screenshot path: ";

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A header value that is not visible ASCII (tab allowed) reads as absent, the
// way the page's transport has always treated it.
std::optional<std::string> visible_header(const shell::CommandCall& call, const char* name) {
  auto it = call.headers.find(name);
  if (it == call.headers.end()) return std::nullopt;
  for (unsigned char c : it->second)
    if (!((c >= 0x20 && c < 0x7f) || c == '\t')) return std::nullopt;
  return it->second;
}

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// YYYY/MM by form only: month 00 or 13 passes, the caller owns the meaning.
bool is_month_form(std::string_view v) {
  if (v.size() != 7 || v[4] != '/') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6})
    if (!is_digit(v[i])) return false;
  return true;
}

class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(FileHandle&& o) noexcept : fd_(o.release()) {}
  FileHandle& operator=(FileHandle&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = o.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The folder of a stored path, opened one component at a time from the
// screenshots folder without following a link: a year or month folder that
// another program replaced by a link to elsewhere must not carry a write or a
// delete out of the tree. Holding the descriptor also means a folder swapped
// after the check cannot redirect what follows. `errno` tells why it failed.
FileHandle open_folder_below(const fs::path& root, const std::vector<std::string>& folders, bool create) {
  if (create) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) {
      errno = ec.value();
      return FileHandle();
    }
  }
  // The screenshots folder itself may be a link (moved to another disk); only
  // what lies below it is held to the tree.
  FileHandle dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const auto& name : folders) {
    if (!dir.ok()) break;
    if (create && ::mkdirat(dir.get(), name.c_str(), 0755) != 0 && errno != EEXIST) return FileHandle();
    dir = FileHandle(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return dir;
}

// A save in progress holds an exclusive lock on its partial file, so a clean-up
// run by another copy of the program never removes a file still being written.
bool is_partial_name(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return false;
  size_t digits = 1;
  while (digits < name.size() && is_digit(name[digits])) ++digits;
  if (digits == 1) return false;
  const std::string_view rest = name.substr(digits);
  return rest == ".png.part" || rest == ".jpg.part";
}

// Writes the whole body to a new file in `dir`, flushed to disk. On failure
// the file is removed again and the system's error text is returned.
std::optional<std::string> write_whole_file(int dir, const std::string& name, const std::string& bytes) {
  FileHandle fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.ok()) return platform::os_error_text(errno);
  ::flock(fd.get(), LOCK_EX | LOCK_NB);
  int err = 0;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The database row that follows points at this file; it must outlive a
  // power cut that the row survives.
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  if (err == 0 && ::close(fd.release()) != 0) err = errno;
  if (err != 0) {
    ::unlinkat(dir, name.c_str(), 0);
    return platform::os_error_text(err);
  }
  return std::nullopt;
}

enum class Placed { Done, NameTaken, Failed };

// Gives the finished temporary file its final name without ever replacing an
// image already there (a clock stepped back can repeat a name).
Placed place_file(int dir, const std::string& temp, const std::string& target, std::string& error) {
  if (::linkat(dir, temp.c_str(), dir, target.c_str(), 0) == 0) {
    ::unlinkat(dir, temp.c_str(), 0);
    return Placed::Done;
  }
  int err = errno;
  if (err == EEXIST) return Placed::NameTaken;
  if (err == EPERM || err == EOPNOTSUPP || err == EMLINK) {
    // A file system without hard links: fall back to a rename that refuses
    // an existing name.
    if (::renameat2(dir, temp.c_str(), dir, target.c_str(), RENAME_NOREPLACE) == 0) return Placed::Done;
    err = errno;
    if (err == EEXIST) return Placed::NameTaken;
  }
  error = platform::os_error_text(err);
  return Placed::Failed;
}

// The entries of an open folder with their own kind: a link is seen as a
// link, never as what it points to.
struct Entry {
  std::string name;
  mode_t mode;
};
std::vector<Entry> list_folder(int dir) {
  std::vector<Entry> out;
  DIR* listing = ::fdopendir(::dup(dir));
  if (!listing) return out;
  std::unique_ptr<DIR, int (*)(DIR*)> guard(listing, ::closedir);
  while (const dirent* e = ::readdir(listing)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) out.push_back({std::string(name), st.st_mode});
  }
  return out;
}

// Removes the partial files of saves that were cut off (the program killed
// or the machine stopped mid-write) from one open folder, and walks on into
// its sub-folders without following links.
void clean_partials_in(int dir, int depth) {
  const auto entries = list_folder(dir);
  for (const auto& e : entries) {
    if (!S_ISREG(e.mode) || !is_partial_name(e.name)) continue;
    FileHandle fd(::openat(dir, e.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.ok() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(dir, e.name.c_str(), 0);
  }
  // Stored paths are YYYY/MM/N.EXT, and a restore adds one folder above
  // them; a few more levels cover every tree the program makes.
  if (depth >= 6) return;
  for (const auto& e : entries) {
    if (!S_ISDIR(e.mode)) continue;
    FileHandle sub(::openat(dir, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.ok()) clean_partials_in(sub.get(), depth + 1);
  }
}

// Empties an open folder, depth first. Each sub-folder is entered through
// the descriptor of its parent and without following a link, so a link
// anywhere in the tree is removed as a link and nothing outside the tree is
// touched. Returns 0, or the errno of the first failure.
int remove_contents(int dir) {
  for (const auto& e : list_folder(dir)) {
    int flags = 0;
    if (S_ISDIR(e.mode)) {
      FileHandle sub(::openat(dir, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!sub.ok()) {
        if (errno == ENOENT) continue;
        return errno;
      }
      if (int err = remove_contents(sub.get())) return err;
      flags = AT_REMOVEDIR;
    }
    if (::unlinkat(dir, e.name.c_str(), flags) != 0 && errno != ENOENT) return errno;
  }
  return 0;
}

}  // namespace

std::vector<std::string> plain_components(std::string_view stored) {
  std::vector<std::string> parts;
  if (stored.empty() || is_separator(stored.front())) return {};
  // A drive prefix ("C:", "C:x.png") makes the path depend on another folder.
  if (stored.size() >= 2 && is_ascii_letter(stored[0]) && stored[1] == ':') return {};
  size_t start = 0;
  bool first = true;
  while (start <= stored.size()) {
    size_t end = start;
    while (end < stored.size() && !is_separator(stored[end])) ++end;
    std::string_view part = stored.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;  // repeated or trailing separators
    if (part == ".") {
      if (first) return {};
      continue;  // a "." in the middle names the same folder
    }
    if (part == ".." || part.find('\0') != std::string_view::npos) return {};
    parts.emplace_back(part);
    first = false;
  }
  return parts;
}

ResolvedPath screenshot_path(const shell::App& app, std::string_view stored) {
  auto parts = plain_components(stored);
  if (parts.empty()) return {{}, std::string(kInvalidPath) + std::string(stored)};
  auto dir = app.app_data_dir();
  if (!dir) return {{}, "unknown path"};
  fs::path full = *dir / "screenshots";
  for (const auto& p : parts) full /= p;
  return {full, {}};
}

Outcome save_screenshot(Context& ctx, const Args&) {
  const auto& call = ctx.call;
  if (!call.is_raw()) return Outcome::failure("expected raw image bytes");
  const auto& body = std::get<shell::RawBytes>(call.payload);

  std::string declared = ascii_lower(visible_header(call, "x-ext").value_or("png"));
  if (declared != "png" && declared != "jpg" && declared != "jpeg")
    return Outcome::failure("unsupported image type: " + declared);

  // The stored type comes from the bytes, never from what the page declared.
  auto format = platform::sniff_image(body);
  if (!format) return Outcome::failure("not a PNG or JPEG image");
  const std::string ext(format->extension);

  auto month = visible_header(call, "x-month");
  if (!month) return Outcome::failure("missing x-month header");
  if (!is_month_form(*month)) return Outcome::failure("invalid x-month header: " + *month);

  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return Outcome::failure("second time provided was later than self");
  // Names carry the clock at 100 ns, so every name ends in two zeros.
  long long nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100 * 100;

  auto stored_for = [&](long long n) { return *month + "/" + std::to_string(n) + "." + ext; };
  auto resolved = screenshot_path(ctx.app, stored_for(nanos));
  if (!resolved.ok()) return Outcome::failure(resolved.error);

  FileHandle folder = open_folder_below(*ctx.app.app_data_dir() / "screenshots", {month->substr(0, 4), month->substr(5)},
                                        true);
  if (!folder.ok()) return Outcome::failure(platform::os_error_text(errno));

  // Written under a hidden name first, so a write that fails part-way leaves
  // no truncated image behind and no reader ever sees half a file.
  const std::string temp = "." + std::to_string(nanos) + "." + ext + ".part";
  if (auto err = write_whole_file(folder.get(), temp, body)) return Outcome::failure(*err);

  for (int attempt = 0; attempt < 64; ++attempt, nanos += 100) {
    std::string error;
    switch (place_file(folder.get(), temp, std::to_string(nanos) + "." + ext, error)) {
      case Placed::Done: return Outcome::success(stored_for(nanos));
      case Placed::NameTaken: continue;
      case Placed::Failed:
        ::unlinkat(folder.get(), temp.c_str(), 0);
        return Outcome::failure(error);
    }
  }
  ::unlinkat(folder.get(), temp.c_str(), 0);
  return Outcome::failure(platform::os_error_text(EEXIST));
}

Outcome delete_screenshot(Context& ctx, const Args& args) {
  auto resolved = screenshot_path(ctx.app, args.text(0));
  if (!resolved.ok()) return Outcome::failure(resolved.error);
  auto parts = plain_components(args.text(0));
  const std::string file = parts.back();
  parts.pop_back();
  FileHandle folder = open_folder_below(*ctx.app.app_data_dir() / "screenshots", parts, false);
  // A folder that is not there holds no file: already removed.
  if (!folder.ok()) return errno == ENOENT ? Outcome::success() : Outcome::failure(platform::os_error_text(errno));
  // A plain unlink, never a folder removal: a stored path never names a
  // folder, and an empty month folder must not vanish through it. A link in
  // the last place is removed itself, never what it points to.
  if (::unlinkat(folder.get(), file.c_str(), 0) != 0 && errno != ENOENT)
    return Outcome::failure(platform::os_error_text(errno));
  return Outcome::success();
}

Outcome erase_screenshot_files(Context& ctx, const Args&) {
  auto data = ctx.app.app_data_dir();
  if (!data) return Outcome::failure("unknown path");
  const fs::path folder = *data / "screenshots";
  auto failed = [&](int err) {
    return Outcome::failure("Could not delete " + folder.string() + ": " + platform::os_error_text(err));
  };
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return errno == ENOENT ? Outcome::success() : failed(errno);
  // The folder may be a link (moved to another disk): the images are where
  // it leads, as backup and restore find them, so that is the tree emptied.
  FileHandle tree(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!tree.ok()) return errno == ENOENT ? Outcome::success() : failed(errno);
  if (int err = remove_contents(tree.get())) return failed(err);
  // A real folder goes with its contents; a link stays, still leading to
  // the (now empty) folder the trader chose, where the next images go.
  if (!S_ISLNK(st.st_mode) && ::rmdir(folder.c_str()) != 0 && errno != ENOENT) return failed(errno);
  return Outcome::success();
}

void clean_partial_saves(const fs::path& root) {
  FileHandle dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.ok()) clean_partials_in(dir.get(), 0);
}

}  // namespace vantorell::screenshots
