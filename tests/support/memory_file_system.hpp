#pragma once
// A file system held in memory, for tests of rules that would otherwise need
// real folders: folders, regular files, symbolic links and special files with
// their modes, owners and hard links, a umask, and any step made to fail on
// demand. Errors carry the system's own texts (system_error_text), so what a
// test sees matches what the real file system would give.
//
// Only absolute paths; "." and ".." are taken as the system would, after
// following links. Nothing reaches the real disk.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/platform/file_system.hpp"

namespace velmar::test {

class MemoryFileSystem final : public platform::FileSystem {
 public:
  using FileError = platform::FileError;
  template <class T = void>
  using FileResult = platform::FileResult<T>;
  using FileStatus = platform::FileStatus;
  using ReadError = platform::ReadError;

  // The steps a test can make fail.
  enum class Step {
    status,
    list_directory,
    resolve,
    read_file,
    make_directory,
    remove_directory,
    copy_file,
    create_file,
    write_all,
    sync,
    close,
    rename,
    remove,
    sync_directory,
    creation_mask,
  };

  // `user` owns what the file system creates, which gets the group `group`;
  // "/" is a folder owned by root (group 0).
  explicit MemoryFileSystem(std::uint32_t user = 1000, std::uint32_t group = 1000);

  // ---- setting up (each creates missing parent folders with mode 0755)
  void add_file(const std::string& path, std::string_view content, unsigned mode = 0644);
  // The regular file at `path` (links followed) gets `content` as a program
  // writing it in place would give it: its mode, owner and identity stay,
  // its times move on. Where there is no file, one is added (mode 0644).
  void set_content(const std::string& path, std::string_view content);
  void add_folder(const std::string& path, unsigned mode = 0755);
  void add_link(const std::string& path, const std::string& target);
  // A second name of the existing file `existing`.
  void add_hard_link(const std::string& path, const std::string& existing);
  // Something that is neither a folder, a file nor a link (a FIFO, say).
  void add_special(const std::string& path);
  // Gives an entry (not what a link points to) another owner and mode.
  void set_owner(const std::string& path, std::uint32_t owner);
  void set_group(const std::string& path, std::uint32_t group);
  void set_mode(const std::string& path, unsigned mode);
  void set_umask(unsigned mask);
  // Sets the modification and change times of the entry `path` (links
  // followed), as `touch` would.
  void set_times(const std::string& path, std::int64_t modified_ns, std::int64_t changed_ns);

  // ---- faults: every later `step` on a path containing `path_part` (any
  // path when empty) fails with the system error `code`, until cleared
  // (creation_mask takes no path: any failure of it counts).
  void fail(Step step, int code, std::string path_part = "");
  void clear_failures();
  // A kill of the process: the step that would make change number `n` (0:
  // the first change from now on) and every step after it fail with EIO and
  // change nothing, as if nobody were left to take them. Steps that only look
  // are not changes. `restart` ends it: the next process finds the disk as
  // the kill left it.
  void crash_before_change(std::size_t n);
  [[nodiscard]] bool crashed() const;
  void restart();

  // ---- looking
  // The content of the regular file at `path` (following links); nothing
  // when there is none.
  [[nodiscard]] std::optional<std::string> content(const std::string& path) const;
  // The names below `folder`, each as a full path, folders ending in "/";
  // in name order, at every depth.
  [[nodiscard]] std::vector<std::string> tree(const std::string& folder) const;
  // Descriptors created and not yet closed.
  [[nodiscard]] std::size_t open_descriptors() const;

  // ---- platform::FileSystem
  FileResult<FileStatus> status(const std::string& path) override;
  FileResult<FileStatus> entry_status(const std::string& path) override;
  FileResult<std::vector<std::string>> list_directory(const std::string& path) override;
  FileResult<std::string> resolve(const std::string& path) override;
  bool can_write(const std::string& path) override;
  FileResult<unsigned> creation_mask() override;
  Result<std::string, ReadError> read_file(const std::string& path, std::uint64_t max_bytes) override;
  Result<std::string, ReadError> read_file_no_follow(const std::string& path, std::uint64_t max_bytes) override;
  FileResult<> make_directory(const std::string& path, unsigned mode) override;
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

 private:
  struct Node {
    enum class Kind { folder, file, link, special };
    Kind kind = Kind::file;
    unsigned mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::string data;  // a file's content, a link's target
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    std::uint64_t inode = 0;
  };
  using NodePtr = std::shared_ptr<Node>;
  struct Failure {
    Step step;
    int code;
    std::string path_part;
  };

  // The entry at `path`: with `follow_last`, a link as the last component
  // is followed too. Links inside the path are always followed.
  [[nodiscard]] FileResult<std::string> locate(const std::string& path, bool follow_last) const;
  [[nodiscard]] NodePtr at(const std::string& canonical) const;
  // The canonical path `path` would take as a new entry: its parent folder
  // resolved and existing, its last name not yet followed.
  [[nodiscard]] FileResult<std::string> new_entry(const std::string& path) const;
  [[nodiscard]] std::optional<FileError> failure(Step step, const std::string& path) const;
  [[nodiscard]] FileStatus status_of(const Node& node) const;
  [[nodiscard]] std::uint64_t links_of(const Node* node) const;
  [[nodiscard]] bool has_children(const std::string& canonical) const;
  void put(const std::string& path, NodePtr node);
  NodePtr make(Node::Kind kind, unsigned mode);

  mutable std::mutex mutex_;
  std::uint32_t user_;
  std::uint32_t group_;
  unsigned umask_ = 022;
  std::int64_t clock_ns_ = 1'700'000'000'000'000'000;
  std::uint64_t next_inode_ = 2;
  std::map<std::string, NodePtr> entries_;  // canonical path → entry
  std::map<int, std::pair<std::string, NodePtr>> descriptors_;
  int next_descriptor_ = 100;
  std::vector<Failure> failures_;
  std::optional<std::size_t> crash_at_;
  mutable std::size_t changes_ = 0;
  mutable bool crashed_ = false;
};

}  // namespace velmar::test
