#pragma once
// The file-system steps the configuration writers take, behind one small
// interface so that tests can make any single step fail. Every failure is the
// system error text: the operating system's description of the error, a
// space, and "(os error N)".

#include <string>
#include <string_view>

#include "native/support/result.hpp"

namespace velmar::toolconfig {

// "Permission denied (os error 13)" for EACCES.
std::string system_error_text(int error_number);

struct FileStatus {
  unsigned mode = 0;  // permission bits (07777)
  bool is_regular = false;
  bool is_directory = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Metadata of `path`, following symbolic links.
  virtual Result<FileStatus> status(const std::string& path) = 0;
  // The whole content of a file, as bytes.
  virtual Result<std::string> read_file(const std::string& path) = 0;
  // Creates `path` and every missing ancestor with `mode` (before the umask).
  // A directory that already exists is fine.
  virtual Status create_directories(const std::string& path, unsigned mode) = 0;
  // Copies content and permission bits of `from` (following links) to `to`,
  // cloning the data where the file system can.
  virtual Status copy_file(const std::string& from, const std::string& to) = 0;
  // Opens `path` for writing, created if absent and truncated if present, and
  // gives it exactly the permission bits `mode`. Returns the descriptor.
  virtual Result<int> create_file(const std::string& path, unsigned mode) = 0;
  // Writes all of `data`, continuing after short writes and interruptions.
  virtual Status write_all(int fd, std::string_view data) = 0;
  // Flushes the file to stable storage.
  virtual Status sync(int fd) = 0;
  virtual void close(int fd) = 0;
  virtual Status rename(const std::string& from, const std::string& to) = 0;
  virtual Status remove(const std::string& path) = 0;
  // Flushes a directory's entries (after a rename inside it).
  virtual Status sync_directory(const std::string& path) = 0;
};

// The real steps on this machine.
class PosixFileSystem final : public FileSystem {
 public:
  Result<FileStatus> status(const std::string& path) override;
  Result<std::string> read_file(const std::string& path) override;
  Status create_directories(const std::string& path, unsigned mode) override;
  Status copy_file(const std::string& from, const std::string& to) override;
  Result<int> create_file(const std::string& path, unsigned mode) override;
  Status write_all(int fd, std::string_view data) override;
  Status sync(int fd) override;
  void close(int fd) override;
  Status rename(const std::string& from, const std::string& to) override;
  Status remove(const std::string& path) override;
  Status sync_directory(const std::string& path) override;
};

// One shared instance of the real steps (it holds no state).
FileSystem& posix_file_system();

}  // namespace velmar::toolconfig
