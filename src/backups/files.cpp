#include "backups/files.h"

#include <sys/stat.h>

namespace vantorell::backups {

namespace fs = std::filesystem;

uint64_t copy_dir_recursive(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  uint64_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(from)) {
    // symlink_status reads the entry itself, so a link is seen as a link and
    // never as the folder or file it points to.
    const auto status = entry.symlink_status();
    if (fs::is_symlink(status)) continue;
    const fs::path target = to / entry.path().filename();
    if (fs::is_directory(status)) {
      bytes += copy_dir_recursive(entry.path(), target);
    } else {
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
      bytes += fs::file_size(target);
    }
  }
  return bytes;
}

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

}  // namespace vantorell::backups
