#include "screenshots/screenshots.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/known_folders.h"

namespace vantorell::screenshots {
namespace {

namespace fs = std::filesystem;
using commands::Args;
using commands::Context;
using commands::Outcome;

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

// The stored type comes from the bytes, never from what the page declared.
const char* sniff_type(const std::string& body) {
  static constexpr unsigned char kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  auto at = [&](size_t i) { return static_cast<unsigned char>(body[i]); };
  if (body.size() >= 8) {
    bool png = true;
    for (size_t i = 0; i < 8 && png; ++i) png = at(i) == kPng[i];
    if (png) return "png";
  }
  if (body.size() >= 3 && at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) return "jpg";
  return nullptr;
}

class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Writes the whole body to a new file, flushed to disk. On failure the file
// is removed again and the system's error text is returned.
std::optional<std::string> write_whole_file(const fs::path& path, const std::string& bytes) {
  FileHandle fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (fd.get() < 0) return platform::os_error_text(errno);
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
    ::unlink(path.c_str());
    return platform::os_error_text(err);
  }
  return std::nullopt;
}

enum class Placed { Done, NameTaken, Failed };

// Gives the finished temporary file its final name without ever replacing an
// image already there (a clock stepped back can repeat a name).
Placed place_file(const fs::path& temp, const fs::path& target, std::string& error) {
  if (::link(temp.c_str(), target.c_str()) == 0) {
    ::unlink(temp.c_str());
    return Placed::Done;
  }
  int err = errno;
  if (err == EEXIST) return Placed::NameTaken;
  if (err == EPERM || err == EOPNOTSUPP || err == EMLINK) {
    // A file system without hard links: fall back to a checked rename.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) return Placed::NameTaken;
    if (::rename(temp.c_str(), target.c_str()) == 0) return Placed::Done;
    err = errno;
  }
  error = platform::os_error_text(err);
  return Placed::Failed;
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

  const char* ext = sniff_type(body);
  if (!ext) return Outcome::failure("not a PNG or JPEG image");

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

  const fs::path folder = resolved.full.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Outcome::failure(platform::os_error_text(ec));

  // Written under a hidden name first, so a write that fails part-way leaves
  // no truncated image behind and no reader ever sees half a file.
  const fs::path temp = folder / ("." + std::to_string(nanos) + "." + ext + ".part");
  if (auto err = write_whole_file(temp, body)) return Outcome::failure(*err);

  for (int attempt = 0; attempt < 64; ++attempt, nanos += 100) {
    std::string stored = stored_for(nanos);
    std::string error;
    switch (place_file(temp, folder / (std::to_string(nanos) + "." + ext), error)) {
      case Placed::Done: return Outcome::success(stored);
      case Placed::NameTaken: continue;
      case Placed::Failed:
        ::unlink(temp.c_str());
        return Outcome::failure(error);
    }
  }
  ::unlink(temp.c_str());
  return Outcome::failure(platform::os_error_text(EEXIST));
}

Outcome delete_screenshot(Context& ctx, const Args& args) {
  auto resolved = screenshot_path(ctx.app, args.text(0));
  if (!resolved.ok()) return Outcome::failure(resolved.error);
  // unlink, not remove: a stored path never names a folder, and an empty
  // month folder must not vanish through it.
  if (::unlink(resolved.full.c_str()) != 0 && errno != ENOENT) return Outcome::failure(platform::os_error_text(errno));
  return Outcome::success();
}

}  // namespace vantorell::screenshots
