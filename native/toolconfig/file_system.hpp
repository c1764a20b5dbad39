#pragma once
// The file-system steps the configuration writers take, behind one small
// interface so that tests can make any single step fail. Every failure is the
// system error text: the operating system's description of the error, a
// space, and "(os error N)".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/support/result.hpp"

namespace velmar::toolconfig {

// "Permission denied (os error 13)" for EACCES.
std::string system_error_text(int error_number);

struct FileStatus {
  unsigned mode = 0;  // permission bits (07777)
  bool is_regular = false;
  bool is_directory = false;
  std::uint64_t size = 0;
  bool is_link = false;          // only from link_status
  std::int64_t modified_ns = 0;  // last modification, nanoseconds since the epoch
};

// Why a file could not be read.
struct ReadError {
  enum class Kind {
    system,       // the operating system refused; `text` is its error text
    not_regular,  // not a regular file once opened (a FIFO, a device, ...)
    too_large,    // more bytes than the caller allows
    missing,      // nothing there (read_file_no_follow only)
  };
  Kind kind = Kind::system;
  std::string text;
};

// Why a new file could not be made: the system error text, and whether the
// reason is that the name is already taken (by anything, a link included).
struct CreateError {
  std::string text;
  bool name_taken = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Metadata of `path`, following symbolic links.
  virtual Result<FileStatus> status(const std::string& path) = 0;
  // The whole content of a regular file (following links), as bytes, at
  // most `max_bytes` of them. Never waits for a writer: whatever is found at
  // `path` is opened without blocking and checked before anything is read.
  virtual Result<std::string, ReadError> read_file(const std::string& path, std::uint64_t max_bytes) = 0;
  // The same for a file that must not be reached through a symbolic link:
  // a link at `path` is not_regular, a missing file is missing.
  virtual Result<std::string, ReadError> read_file_no_follow(const std::string& path, std::uint64_t max_bytes) = 0;
  // Metadata of `path` itself (a symbolic link is not followed).
  virtual Result<FileStatus> link_status(const std::string& path) = 0;
  // The names in a folder ("." and ".." left out); nothing when the folder
  // does not exist.
  virtual Result<std::optional<std::vector<std::string>>> list_directory(const std::string& path) = 0;
  // Creates `path` and every missing ancestor with `mode` (before the umask).
  // A directory that already exists is fine.
  virtual Status create_directories(const std::string& path, unsigned mode) = 0;
  // Copies the content of the regular file `from` (following links, opened
  // without blocking) into the new file `to`, which gets exactly the
  // permission bits `mode`. `to` is created exclusively and never through a
  // link; a partial copy is removed again. Clones the data where the file
  // system can.
  virtual Result<void, CreateError> copy_file(const std::string& from, const std::string& to, unsigned mode) = 0;
  // Creates the new file `path` for writing, exclusively and never through a
  // link, with exactly the permission bits `mode`. Returns the descriptor
  // (close-on-exec).
  virtual Result<int, CreateError> create_file(const std::string& path, unsigned mode) = 0;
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
  Result<std::string, ReadError> read_file(const std::string& path, std::uint64_t max_bytes) override;
  Result<std::string, ReadError> read_file_no_follow(const std::string& path, std::uint64_t max_bytes) override;
  Result<FileStatus> link_status(const std::string& path) override;
  Result<std::optional<std::vector<std::string>>> list_directory(const std::string& path) override;
  Status create_directories(const std::string& path, unsigned mode) override;
  Result<void, CreateError> copy_file(const std::string& from, const std::string& to, unsigned mode) override;
  Result<int, CreateError> create_file(const std::string& path, unsigned mode) override;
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
