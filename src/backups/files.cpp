#include "backups/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "backups/backups.h"
#include "platform/known_folders.h"

namespace vantorell::backups {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_errno(const char* what, const fs::path& p, int err) {
  throw fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

bool went_away(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

uint64_t copy_tree(const fs::path& from, const fs::path& to, bool top) {
  std::error_code ec;
  fs::directory_iterator it(from, ec);
  // A sub-folder removed since its parent was listed simply has nothing left
  // to copy; the tree asked for must be there.
  if (ec && !top && went_away(ec)) return 0;
  if (ec) throw fs::filesystem_error("copy", from, ec);
  fs::create_directories(to);
  reached("copying");
  uint64_t bytes = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw fs::filesystem_error("copy", from, ec);
    // symlink_status reads the entry itself, so a link is seen as a link and
    // never as the folder or file it points to.
    std::error_code sec;
    const auto status = it->symlink_status(sec);
    if (sec) {
      if (went_away(sec)) continue;
      throw fs::filesystem_error("copy", it->path(), sec);
    }
    const fs::path target = to / it->path().filename();
    if (fs::is_directory(status)) {
      bytes += copy_tree(it->path(), target, false);
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
    const OpenedFile file = open_regular_file(it->path());
    // Gone, or replaced by something else, since the listing: nothing to copy.
    if (file.missing() || file.not_regular) continue;
    if (!file.ok()) throw_errno("copy", it->path(), file.err);
    bytes += copy_opened_file(file, target);
  }
  return bytes;
}

}  // namespace

std::string OpenedFile::error() const { return not_regular ? "not a regular file" : platform::os_error_text(err); }

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

OpenedFile open_regular_file(const fs::path& file) {
  OpenedFile out;
  // O_NONBLOCK: opening a pipe without a writer would otherwise wait for one.
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok()) {
    out.err = errno;
    return out;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    out.err = errno;
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.not_regular = true;
    return out;
  }
  // Reads of a regular file never wait anyway; blocking mode back for the copy.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  out.fd = std::move(fd);
  return out;
}

uint64_t copy_opened_file(const OpenedFile& from, const fs::path& to) {
  FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out.ok()) throw_errno("copy", to, errno);
  char buffer[1 << 16];
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(from.fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("copy", to, errno);
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        throw_errno("copy", to, errno);
      }
      done += w;
    }
    total += static_cast<uint64_t>(n);
  }
  return total;
}

uint64_t copy_dir_recursive(const fs::path& from, const fs::path& to) { return copy_tree(from, to, true); }

uint64_t dir_size(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  uint64_t total = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    const auto status = it->symlink_status(sec);
    if (sec) continue;
    if (fs::is_directory(status)) {
      total += dir_size(it->path());
      continue;
    }
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0) total += static_cast<uint64_t>(st.st_size);
  }
  return total;
}

bool is_real_folder(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void remove_emptied_folders(const fs::path& root, const fs::path& folder) {
  if (std::mismatch(root.begin(), root.end(), folder.begin(), folder.end()).first != root.end()) return;  // not below it
  for (fs::path p = folder; p != root && p.has_relative_path() && is_real_folder(p); p = p.parent_path()) {
    std::error_code ec;
    // Removes only an empty folder; one that holds anything stays.
    if (!fs::remove(p, ec) || ec) return;
  }
}

}  // namespace vantorell::backups
