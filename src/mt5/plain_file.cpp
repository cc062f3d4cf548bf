#include "mt5/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/known_folders.h"

namespace vantorell::mt5 {

Fd::~Fd() {
  if (fd >= 0) ::close(fd);
}

std::optional<std::string> read_plain_file(const fs::path& folder, std::string_view name, size_t max_bytes,
                                           std::string& out) {
  // O_NOFOLLOW fails with ELOOP on a link, at the folder and at the file; the
  // file is opened relative to the folder already opened, so neither can be
  // swapped for a link between a check and the open.
  Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (dir.fd < 0) {
    const int err = errno;
    // A link to a folder fails as "not a directory" when not followed.
    struct stat lst {};
    if (err == ELOOP || (err == ENOTDIR && ::lstat(folder.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)))
      return "invalid file";
    return platform::os_error_text(err);
  }
  // O_NONBLOCK: opening a FIFO without a writer, or a device, would otherwise
  // wait for good; the type check below then refuses it.
  Fd f{::openat(dir.fd, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (f.fd < 0) return errno == ELOOP ? "invalid file" : platform::os_error_text(errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return platform::os_error_text(errno);
  if (!S_ISREG(st.st_mode)) return "invalid file";
  const std::string too_large = "file too large: over " + std::to_string(max_bytes) + " bytes";
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return too_large;
  out.clear();
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::os_error_text(errno);
    }
    if (n == 0) return std::nullopt;
    // A writer may append while we read: the bound holds for what is read.
    if (out.size() + static_cast<size_t>(n) > max_bytes) {
      out.clear();
      return too_large;
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace vantorell::mt5
