#include "account/markers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vantorell::account {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    char32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::optional<std::string> parse_account_marker(std::string_view text) {
  if (!valid_utf8(text)) return std::nullopt;
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  if (text.size() != 36) return std::nullopt;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return std::nullopt;
  return std::string(text);
}

std::optional<std::string> read_account_marker(const std::filesystem::path& file) {
  // Anything that is not a readable regular file (a folder, a dangling
  // link, a permission problem) is simply no marker.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return parse_account_marker(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> read_backup_account(const std::filesystem::path& folder) {
  return read_account_marker(folder / kBackupMarker);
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
