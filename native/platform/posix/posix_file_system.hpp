/*
 * Carries out the FileSystem steps with POSIX calls, most of them handing a failure back as a
 * result. The descriptor from create_file belongs to the caller, who passes it to write_all and
 * sync and must end with close. For a replacement that survives a crash, rename comes after sync,
 * and sync_directory on the containing folder follows it.
 */
#pragma once
// The file-system steps on a POSIX system (Linux and macOS alike).

#include "native/platform/file_system.hpp"

namespace velmar::platform {

class PosixFileSystem final : public FileSystem {
 public:
  FileResult<FileStatus> status(const std::string& path) override;
  FileResult<FileStatus> entry_status(const std::string& path) override;
  FileResult<std::vector<std::string>> list_directory(const std::string& path) override;
  FileResult<std::string> resolve(const std::string& path) override;
  bool can_write(const std::string& path) override;
  FileResult<unsigned> creation_mask() override;
  Result<std::string, ReadError> read_file(const std::string& path, std::uint64_t max_bytes) override;
  // Refuses a symlink at the end of the path and a file with two or more hard links; read_file
  // accepts both.
  Result<std::string, ReadError> read_file_no_follow(const std::string& path, std::uint64_t max_bytes) override;
  FileResult<> make_directory(const std::string& path, unsigned mode) override;
  // A folder already there counts as success and keeps its own mode; after a failure, folders made
  // so far remain.
  FileResult<> create_directories(const std::string& path, unsigned mode) override;
  FileResult<> remove_directory(const std::string& path) override;
  FileResult<> copy_file(const std::string& from, const std::string& to, unsigned mode) override;
  FileResult<int> create_file(const std::string& path, unsigned mode) override;
  FileResult<> write_all(int fd, std::string_view data) override;
  FileResult<> sync(int fd) override;
  FileResult<> close(int fd) override;
  FileResult<> rename(const std::string& from, const std::string& to) override;
  FileResult<> remove(const std::string& path) override;
  FileResult<> sync_directory(const std::string& path) override;
};

// One shared instance of the real steps (it holds no state).
FileSystem& posix_file_system();

}  // namespace velmar::platform
