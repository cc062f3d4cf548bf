#include "commands/export_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "platform/known_folders.h"

namespace vantorell::commands {
namespace {

namespace fs = std::filesystem;

bool is_kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// "{stem} ({n}){ext}", split at the last dot with the dot kept in ext.
std::string numbered(const std::string& name, long long n) {
  auto dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  return stem + " (" + std::to_string(n) + ")" + ext;
}

bool taken(const fs::path& p) {
  std::error_code ec;
  // A dangling link is taken too: writing through it would land elsewhere.
  return fs::exists(fs::symlink_status(p, ec));
}

// The name as asked, else the first free numbered form.
fs::path free_candidate(const fs::path& dir, const std::string& name) {
  if (!taken(dir / name)) return dir / name;
  for (int n = 2; n <= 999; ++n) {
    auto p = dir / numbered(name, n);
    if (!taken(p)) return p;
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return dir / numbered(name, ms.count());
}

// Creates the file exclusively, so a file that appeared since the check
// above (or a link placed there) is never written through or truncated.
// Answers 0 or the system's error number.
int write_new(const fs::path& path, const std::string& contents) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno;
  size_t done = 0;
  int err = 0;
  while (done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    // A half-written export would pass for a whole one; leave nothing.
    ::unlink(path.c_str());
  }
  return err;
}

}  // namespace

std::string clean_export_name(std::string_view name) {
  std::string out;
  for (char c : name)
    if (is_kept(c)) out += c;
  auto first = out.find_first_not_of('.');
  return first == std::string::npos ? std::string() : out.substr(first);
}

Outcome export_file(Context&, const Args& args) {
  const std::string name = clean_export_name(args.text(0));
  if (name.empty()) return Outcome::failure("Invalid file name.");
  auto dir = platform::downloads_dir();
  if (!dir) return Outcome::failure("unknown path");
  // A home without a Downloads folder (no desktop ever made one) still
  // exports: the folder the system names for downloads is made here.
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return Outcome::failure("Could not save " + (*dir / name).string() + ": " + platform::os_error_text(ec));
  const std::string contents = args.text(1);
  // A rival writer can take the chosen name between the check and the
  // create; then the next free name is tried.
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path path = free_candidate(*dir, name);
    int err = write_new(path, contents);
    if (err == 0) return Outcome::success(path.string());
    if (err != EEXIST || attempt == 7)
      return Outcome::failure("Could not save " + path.string() + ": " + platform::os_error_text(err));
  }
  return Outcome::failure("Invalid file name.");
}

}  // namespace vantorell::commands
