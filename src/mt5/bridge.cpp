#include "mt5/bridge.h"

#include "mt5/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <system_error>

#include "platform/known_folders.h"
#include "platform/utf8.h"

// Generated from resources/mt5 at build time (tools/embed_bridge.cmake).
extern "C" {
extern const char vantorell_bridge_name[];
extern const char vantorell_bridge_data[];
extern const std::uint64_t vantorell_bridge_size;
}

namespace vantorell::mt5 {
namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string_view bridge_image() {
  return {vantorell_bridge_data, static_cast<size_t>(vantorell_bridge_size)};
}

std::string_view bridge_file_name() { return vantorell_bridge_name; }

fs::path bridge_path(const fs::path& mql5) {
  return mql5 / "Services" / "Vantorell" / std::string(bridge_file_name());
}

bool bridge_is_installed(const fs::path& mql5) {
  const std::string_view image = bridge_image();
  const fs::path path = bridge_path(mql5);
  struct stat st {};
  // The length decides first, so a stray huge file is never read whole.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != image.size())
    return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes(image.size() + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return false;
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes == image;
}

Json terminal_install_states(const TerminalFolders& folders) {
  Json out = Json::object();
  out["common"] = folders.common ? Json(platform::utf8::path_text(*folders.common)) : Json(nullptr);
  Json terminals = Json::array();
  uint64_t installed = 0;
  for (const auto& t : folders.terminals) {
    terminals.push_back(platform::utf8::path_text(t));
    if (bridge_is_installed(t)) ++installed;
  }
  out["terminals"] = std::move(terminals);
  out["installed"] = installed;
  // The interface asks the trader to compile a carried source in MetaEditor
  // before the service can be added; a compiled image needs no such step.
  out["bridge"] = std::string(bridge_file_name());
  return out;
}

std::optional<std::string> write_atomically(const fs::path& path, std::string_view bytes) {
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return platform::os_error_text(ec);
  }
  fs::path tmp = path;
  tmp.replace_extension("tmp");
  // A leftover temporary file is replaced; one that is a link is removed
  // rather than written through, so the write never lands outside the folder.
  struct stat lst {};
  if (::lstat(tmp.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) ::unlink(tmp.c_str());
  {
    Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644)};
    if (f.fd < 0) return platform::os_error_text(errno);
    // Flushed before the rename so a crash cannot leave an empty target.
    if (!write_all(f.fd, bytes) || ::fsync(f.fd) != 0) return platform::os_error_text(errno);
    const int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) return platform::os_error_text(errno);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) return platform::os_error_text(errno);
  return std::nullopt;
}

}  // namespace vantorell::mt5
