#include "account/markers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <system_error>

#include "platform/utf8.h"

namespace vantorell::account {

namespace {

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::optional<std::string> parse_account_marker(std::string_view text) {
  if (!platform::utf8::valid(text)) return std::nullopt;
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  if (text.size() != 36) return std::nullopt;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return std::nullopt;
  return std::string(text);
}

namespace {

// A marker is 36 characters; white space around it is allowed, a file this
// long is no marker. Reading stops here, so a marker linked to a huge (or
// endless) file costs no more than a small one.
constexpr size_t kMarkerLimit = 1024;

std::optional<std::string> read_marker(const std::filesystem::path& file, bool follow_link) {
  // Anything that is not a readable regular file (a folder, a dangling
  // link, a pipe or device, a permission problem) is simply no marker;
  // O_NONBLOCK so that a pipe is refused rather than waited on.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  const int fd = ::open(file.c_str(), flags);
  if (fd < 0) return std::nullopt;
  std::string text;
  struct stat st {};
  bool readable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[kMarkerLimit + 1];
  while (readable && text.size() <= kMarkerLimit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      readable = n == 0;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!readable || text.size() > kMarkerLimit) return std::nullopt;
  return parse_account_marker(text);
}

}  // namespace

std::optional<std::string> read_account_marker(const std::filesystem::path& file) { return read_marker(file, true); }

std::optional<std::string> read_backup_account(const std::filesystem::path& folder) {
  // A backup folder may come from anywhere: its marker counts only as the
  // file it is, never through a link (one to this computer's own owner
  // marker would make any folder this account's).
  return read_marker(folder / kBackupMarker, false);
}

void write_account_marker(const std::filesystem::path& file, std::string_view id) {
  auto tmp = file;
  tmp += ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0)
    throw std::filesystem::filesystem_error("write marker", tmp, std::error_code(errno, std::generic_category()));
  size_t off = 0;
  while (off < id.size()) {
    const ssize_t n = ::write(fd, id.data() + off, id.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      throw std::filesystem::filesystem_error("write marker", tmp, std::error_code(err, std::generic_category()));
    }
    off += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    throw std::filesystem::filesystem_error("write marker", tmp, std::error_code(err, std::generic_category()));
  }
  std::filesystem::rename(tmp, file);
}

}  // namespace vantorell::account
