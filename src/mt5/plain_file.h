#pragma once
// Reading files that another program controls. The exchange folder is
// written by the bridge and by whatever else runs inside MetaTrader, so a
// name there may turn out to be a link, a FIFO that never delivers, a device
// or a file of gigabytes; the reader must neither follow, wait nor swallow.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantorell::mt5 {

namespace fs = std::filesystem;

// An owned file descriptor, closed on every path out.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Reads `name` inside `folder` whole into `out`. Neither the folder nor the
// file may be a link, and the file must be a regular one: anything else
// fails at once with "invalid file". A file of more than `max_bytes` (also
// one that grows past it while read) fails with "file too large". Other
// failures give the file-system error's text.
std::optional<std::string> read_plain_file(const fs::path& folder, std::string_view name, size_t max_bytes,
                                           std::string& out);

}  // namespace vantorell::mt5
