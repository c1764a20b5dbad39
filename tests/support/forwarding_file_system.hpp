#pragma once
// A file system that takes every step on another one (the real one unless
// told otherwise): tests derive from it and replace the steps they make fail
// or watch.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "native/platform/posix/posix_file_system.hpp"
#include "native/support/path.hpp"

namespace velmar::test {

class ForwardingFileSystem : public platform::FileSystem {
 public:
  using FileError = platform::FileError;
  template <class T = void>
  using FileResult = platform::FileResult<T>;
  using FileStatus = platform::FileStatus;
  using ReadError = platform::ReadError;

  explicit ForwardingFileSystem(platform::FileSystem& inner = platform::posix_file_system()) : inner_(&inner) {}

  FileResult<FileStatus> status(const std::string& p) override { return inner_->status(p); }
  FileResult<FileStatus> entry_status(const std::string& p) override { return inner_->entry_status(p); }
  FileResult<std::vector<std::string>> list_directory(const std::string& p) override {
    return inner_->list_directory(p);
  }
  FileResult<std::string> resolve(const std::string& p) override { return inner_->resolve(p); }
  bool can_write(const std::string& p) override { return inner_->can_write(p); }
  FileResult<unsigned> creation_mask() override { return inner_->creation_mask(); }
  Result<std::string, ReadError> read_file(const std::string& p, std::uint64_t max) override {
    return inner_->read_file(p, max);
  }
  Result<std::string, ReadError> read_file_no_follow(const std::string& p, std::uint64_t max) override {
    return inner_->read_file_no_follow(p, max);
  }
  FileResult<> make_directory(const std::string& p, unsigned mode) override { return inner_->make_directory(p, mode); }
  FileResult<> create_directories(const std::string& p, unsigned mode) override {
    return inner_->create_directories(p, mode);
  }
  FileResult<> remove_directory(const std::string& p) override { return inner_->remove_directory(p); }
  FileResult<> copy_file(const std::string& from, const std::string& to, unsigned mode) override {
    return inner_->copy_file(from, to, mode);
  }
  FileResult<int> create_file(const std::string& p, unsigned mode) override { return inner_->create_file(p, mode); }
  FileResult<> write_all(int fd, std::string_view data) override { return inner_->write_all(fd, data); }
  FileResult<> sync(int fd) override { return inner_->sync(fd); }
  FileResult<> close(int fd) override { return inner_->close(fd); }
  FileResult<> rename(const std::string& from, const std::string& to) override { return inner_->rename(from, to); }
  FileResult<> remove(const std::string& p) override { return inner_->remove(p); }
  FileResult<> sync_directory(const std::string& p) override { return inner_->sync_directory(p); }

 protected:
  platform::FileSystem* inner_;
};

// The real steps, except that writing fails with `write_failure` when set.
class WriteFailingFileSystem final : public ForwardingFileSystem {
 public:
  FileResult<> write_all(int fd, std::string_view data) override {
    if (write_failure) return unexpected(FileError{0, *write_failure});
    return inner_->write_all(fd, data);
  }
  std::optional<std::string> write_failure;
};

// The real steps, except that what is at or below the paths in `foreign`
// (compared component by component, as given: resolved paths where links
// are followed) belongs to the user `kOtherUser`. Root could make such files
// for real, an ordinary user running the tests could not.
class ForeignOwnerFileSystem final : public ForwardingFileSystem {
 public:
  static constexpr std::uint32_t kOtherUser = 4242;

  FileResult<FileStatus> status(const std::string& p) override { return owned(p, inner_->status(p)); }
  FileResult<FileStatus> entry_status(const std::string& p) override { return owned(p, inner_->entry_status(p)); }

  std::vector<std::string> foreign;

 private:
  [[nodiscard]] FileResult<FileStatus> owned(const std::string& p, FileResult<FileStatus> status) const {
    if (!status) return status;
    const auto components = path::components(p);
    for (const std::string& top : foreign) {
      const auto above = path::components(top);
      if (components.size() >= above.size() && std::equal(above.begin(), above.end(), components.begin())) {
        status->owner = kOtherUser;
      }
    }
    return status;
  }
};

// A failure of a step's own (no system error number) with the text `text`.
inline Unexpected<platform::FileError> file_failure(std::string text) {
  return unexpected(platform::FileError{0, std::move(text)});
}

}  // namespace velmar::test
