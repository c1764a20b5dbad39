#pragma once
// The file-system steps the tools and the configuration writers take, behind
// one interface so that tests can make any single step fail and a platform
// layer can provide its own. Paths are byte strings as the system takes them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "native/support/result.hpp"

namespace velmar::platform {

// "Permission denied (os error 13)" for EACCES: the operating system's
// description of the error, a space, and the number.
std::string system_error_text(int error_number);

// Why a step failed.
struct FileError {
  // The system's error number; 0 when the step failed for a reason of its own.
  int code = 0;
  // The system error text of `code` (see system_error_text), or the step's
  // own description.
  std::string text;

  // The description without the number ("Permission denied"), as the launch
  // and install texts quote it.
  [[nodiscard]] std::string description() const;
  // Whether the name the step was to create is already taken (by anything, a
  // link included).
  [[nodiscard]] bool name_taken() const;
};

// A step's value, or why it failed.
template <class T = void>
using FileResult = Result<T, FileError>;

struct FileStatus {
  unsigned mode = 0;  // permission bits (07777)
  bool is_regular = false;
  bool is_directory = false;
  std::uint64_t size = 0;
  bool is_link = false;          // only from entry_status
  std::int64_t modified_ns = 0;  // last modification, nanoseconds since the epoch
  std::uint32_t owner = 0;       // the owner's user id
  std::uint32_t group = 0;       // the group's id
  std::uint64_t link_count = 1;  // names (hard links) of the file
  std::int64_t changed_ns = 0;   // last change of the file or its entry (ctime)
  std::uint64_t device = 0;      // the file's identity: its device and inode
  std::uint64_t inode = 0;
};

// Why a file could not be read.
struct ReadError {
  enum class Kind {
    system,       // the operating system refused; `text` is its error text
    not_regular,  // not a regular file once opened (a FIFO, a device, ...)
    too_large,    // more bytes than the caller allows
    missing,      // nothing there (read_file_no_follow only)
    linked,       // more than one name (hard links; read_file_no_follow only)
  };
  Kind kind = Kind::system;
  std::string text;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  FileSystem() = default;
  FileSystem(const FileSystem&) = default;
  FileSystem(FileSystem&&) = default;
  FileSystem& operator=(const FileSystem&) = default;
  FileSystem& operator=(FileSystem&&) = default;

  // Metadata of `path`, following symbolic links.
  virtual FileResult<FileStatus> status(const std::string& path) = 0;
  // Metadata of the entry `path` itself (a symbolic link is not followed).
  virtual FileResult<FileStatus> entry_status(const std::string& path) = 0;
  // The names in the folder `path` (without "." and ".."), in the order the
  // system lists them.
  virtual FileResult<std::vector<std::string>> list_directory(const std::string& path) = 0;
  // The absolute path of `path` with every link resolved.
  virtual FileResult<std::string> resolve(const std::string& path) = 0;
  // Whether this user may create and remove entries in the existing folder
  // `path` (write and search permission).
  virtual bool can_write(const std::string& path) = 0;
  // The process's file mode creation mask, read without changing it (which
  // would race with other threads creating files).
  virtual FileResult<unsigned> creation_mask() = 0;

  // The whole content of a regular file (following links), as bytes, at
  // most `max_bytes` of them. Never waits for a writer: whatever is found at
  // `path` is opened without blocking and checked before anything is read.
  virtual Result<std::string, ReadError> read_file(const std::string& path, std::uint64_t max_bytes) = 0;
  // The same for a file that must not be reached through a symbolic link
  // nor be one of several names of a file: a link at `path` is not_regular,
  // a file with more than one hard link (checked on what was opened) is
  // linked, a missing file is missing.
  virtual Result<std::string, ReadError> read_file_no_follow(const std::string& path, std::uint64_t max_bytes) = 0;

  // Creates the folder `path` with `mode` (before the umask); its parent must
  // exist. Fails when the name is taken.
  virtual FileResult<> make_directory(const std::string& path, unsigned mode) = 0;
  // Creates `path` and every missing ancestor with `mode` (before the umask).
  // A directory that already exists is fine.
  virtual FileResult<> create_directories(const std::string& path, unsigned mode) = 0;
  // Removes the empty folder `path`.
  virtual FileResult<> remove_directory(const std::string& path) = 0;

  // Copies the content of the regular file `from` (following links, opened
  // without blocking) into the new file `to`, which gets exactly the
  // permission bits `mode`. `to` is created exclusively and never through a
  // link; a partial copy is removed again. Clones the data where the file
  // system can, and has the copy's data on the disk before it returns.
  virtual FileResult<> copy_file(const std::string& from, const std::string& to, unsigned mode) = 0;
  // Creates the new file `path` for writing, exclusively and never through a
  // link, with exactly the permission bits `mode`. Returns the descriptor
  // (close-on-exec).
  virtual FileResult<int> create_file(const std::string& path, unsigned mode) = 0;
  // Writes all of `data`, continuing after short writes and interruptions.
  virtual FileResult<> write_all(int fd, std::string_view data) = 0;
  // Flushes the file to stable storage.
  virtual FileResult<> sync(int fd) = 0;
  // Closes the descriptor (it is gone even when this fails).
  virtual FileResult<> close(int fd) = 0;
  virtual FileResult<> rename(const std::string& from, const std::string& to) = 0;
  // Removes the entry `path` (a link itself, not what it points to).
  virtual FileResult<> remove(const std::string& path) = 0;
  // Flushes a directory's entries (after a rename inside it).
  virtual FileResult<> sync_directory(const std::string& path) = 0;
};

}  // namespace velmar::platform
