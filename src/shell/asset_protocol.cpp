/*
 * Turns a path sent by the page into a canonical regular file below a root folder, and reads such
 * a file whole into memory. Both steps answer nullopt on failure without saying why. Resolve
 * first: the reader looks at the file's type and final link, not at the folder it lies in.
 */
#include "shell/asset_protocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell::shell {

namespace fs = std::filesystem;

std::optional<fs::path> resolve_in_scope(const fs::path& root, const std::string& requested) {
  if (requested.empty() || requested.front() != '/' || requested.find('\0') != std::string::npos) return std::nullopt;
  std::error_code ec;
  fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  // canonical() resolves "..", "." and every symbolic link; the result must
  // still lie below the screenshots folder.
  fs::path target = fs::canonical(fs::path(requested), ec);
  if (ec) return std::nullopt;
  // Compares whole path components, not characters, so with root /a/shots the file
  // /a/shots-old/x.png fails at the second name, though its text begins the same.
  auto r = canonical_root.begin();
  auto t = target.begin();
  for (; r != canonical_root.end(); ++r, ++t) {
    if (t == target.end() || *r != *t) return std::nullopt;
  }
  if (t == target.end()) return std::nullopt;  // the folder itself
  if (!fs::is_regular_file(target, ec)) return std::nullopt;
  return target;
}

std::optional<std::string> read_scoped_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    if (n < 0) return std::nullopt;
    return out;
  }
  ::close(fd);
  return std::nullopt;
}

}  // namespace vantorell::shell
