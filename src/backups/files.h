#pragma once
// Folder helpers shared by backup making, the pre-update backup and restore.
// Neither ever follows a symbolic link: a backup tree copied to another
// computer must not carry (or chase) links out of the folder it describes.
// Nor does any of them wait on a file: a pipe or device where a file is
// expected would hold the caller (and the restore lock) for good.
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace vantorell::backups {

// A descriptor that closes itself.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A file opened for reading, or why not. `missing` tells a file that is not
// there (or went away) from one that cannot be read.
struct OpenedFile {
  FileDescriptor fd;
  int err = 0;               // the system's error number when it failed
  bool not_regular = false;  // a pipe, device, socket or folder
  bool ok() const { return fd.ok(); }
  bool missing() const { return err == ENOENT; }
  // The system's text, or "not a regular file".
  std::string error() const;
};

// Opens `file` for reading only when it is a regular file named directly (a
// link in its last place is refused) and without waiting: a pipe or device
// in its place is refused. What was checked is what gets read.
OpenedFile open_regular_file(const std::filesystem::path& file);

// Copies the opened file's bytes to `to`, which is created or replaced (a
// link in its place is refused, never written through). Returns the bytes
// copied; a failure throws std::filesystem::filesystem_error.
uint64_t copy_opened_file(const OpenedFile& from, const std::filesystem::path& to);

// Copies the tree `from` into `to` (created with its parents when missing),
// replacing files of the same name. Only folders and regular files are
// copied: links, pipes and devices are skipped, and so is a file or folder
// that went away while the tree was read (a restore deletes the files it
// replaced behind its reply). Returns the bytes copied; any other failure
// throws std::filesystem::filesystem_error and leaves what was copied.
uint64_t copy_dir_recursive(const std::filesystem::path& from, const std::filesystem::path& to);

// Total size of every file below `dir`, as the listing reports it (no file is
// opened, a link counts with its own size); 0 when the folder cannot be read.
uint64_t dir_size(const std::filesystem::path& dir);

// Whether `path` itself (not what a link there leads to) is a folder.
bool is_real_folder(const std::filesystem::path& path);

// Removes `folder` and then each folder above it, up to but not including
// `root`, for as long as each is a real folder left empty. A folder that
// holds anything, or a link, stops it.
void remove_emptied_folders(const std::filesystem::path& root, const std::filesystem::path& folder);

}  // namespace vantorell::backups
