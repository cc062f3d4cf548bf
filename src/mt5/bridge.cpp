#include "mt5/bridge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <system_error>

#include "mt5/commands.h"
#include "platform/known_folders.h"

// Generated from resources/mt5 at build time (tools/embed_bridge.cmake).
extern "C" {
extern const char vantorell_bridge_name[];
extern const char vantorell_bridge_data[];
extern const std::uint64_t vantorell_bridge_size;
}

namespace vantorell::mt5 {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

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

// Number of bytes of a valid UTF-8 sequence starting at s[i], or 0 with
// `taken` set to the length of the maximal invalid prefix to replace.
size_t utf8_sequence(std::string_view s, size_t i, size_t& taken) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) len = 2;
  else if (b == 0xE0) len = 3, lo = 0xA0;
  else if (b >= 0xE1 && b <= 0xEC) len = 3;
  else if (b == 0xED) len = 3, hi = 0x9F;
  else if (b >= 0xEE && b <= 0xEF) len = 3;
  else if (b == 0xF0) len = 4, lo = 0x90;
  else if (b >= 0xF1 && b <= 0xF3) len = 4;
  else if (b == 0xF4) len = 4, hi = 0x8F;
  else {
    taken = 1;
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) {
      taken = k;
      return 0;
    }
    const auto c = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (c < l || c > h) {
      taken = k;
      return 0;
    }
  }
  return len;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t taken = 0;
    if (size_t len = utf8_sequence(bytes, i, taken)) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += taken;
    }
  }
  return out;
}

std::string path_text(const fs::path& p) { return lossy_utf8(p.native()); }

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
  out["common"] = folders.common ? Json(path_text(*folders.common)) : Json(nullptr);
  Json terminals = Json::array();
  uint64_t installed = 0;
  for (const auto& t : folders.terminals) {
    terminals.push_back(path_text(t));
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

Outcome mt5_detect(Context&, const Args& args) {
  Discovery d = find_terminals(args.opt_text(0));
  if (d.error) return Outcome::failure(*d.error);
  return Outcome::success(terminal_install_states(d.folders));
}

Outcome mt5_install(Context&, const Args& args) {
  Discovery d = find_terminals(args.opt_text(0));
  if (d.error) return Outcome::failure(*d.error);
  if (d.folders.terminals.empty()) return Outcome::failure("notFound");
  for (const auto& mql5 : d.folders.terminals) {
    // An identical copy is left alone: a running service may hold it open.
    if (bridge_is_installed(mql5)) continue;
    if (auto err = write_atomically(bridge_path(mql5), bridge_image()))
      return Outcome::failure(path_text(mql5) + ": " + *err);
  }
  return Outcome::success(terminal_install_states(d.folders));
}

}  // namespace vantorell::mt5
