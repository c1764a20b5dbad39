#pragma once
// The real file-system steps with one step made to fail (or to throw), for
// the fault-injection tests.

#include <stdexcept>
#include <string>
#include <vector>

#include "native/toolconfig/file_system.hpp"

namespace velmar::toolconfig::testing {

enum class Step { none, config_dir, backup_dir, copy, create_temp, write, sync, stash, final_rename, restore };

inline constexpr const char* kInjected = "Injected failure (os error 99)";

class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(Step failing = Step::none, bool throws = false) : failing_(failing), throws_(throws) {}

  Result<FileStatus> status(const std::string& p) override { return real_.status(p); }
  Result<std::string, ReadError> read_file(const std::string& p, std::uint64_t max) override {
    return real_.read_file(p, max);
  }
  Result<std::string, ReadError> read_file_no_follow(const std::string& p, std::uint64_t max) override {
    return real_.read_file_no_follow(p, max);
  }
  Result<FileStatus> link_status(const std::string& p) override { return real_.link_status(p); }
  Result<std::optional<std::vector<std::string>>> list_directory(const std::string& p) override {
    return real_.list_directory(p);
  }
  Status create_directories(const std::string& p, unsigned mode) override {
    // The backup folder is the one below "backups"; any other is the
    // configuration folder.
    bool backup = p.find("/backups/") != std::string::npos;
    if (Status s = check(backup ? Step::backup_dir : Step::config_dir); !s) return s;
    return real_.create_directories(p, mode);
  }
  Result<void, CreateError> copy_file(const std::string& from, const std::string& to, unsigned mode) override {
    if (Status s = check(Step::copy); !s) return unexpected(CreateError{s.error(), false});
    return real_.copy_file(from, to, mode);
  }
  Result<int, CreateError> create_file(const std::string& p, unsigned mode) override {
    if (Status s = check(Step::create_temp); !s) return unexpected(CreateError{s.error(), false});
    auto made = real_.create_file(p, mode);
    if (made) created.emplace_back(p.substr(p.rfind('/') + 1));
    return made;
  }
  Status write_all(int fd, std::string_view data) override {
    if (failing_ == Step::write) {
      // Half of it lands before the device gives up.
      (void)real_.write_all(fd, data.substr(0, data.size() / 2));
    }
    if (Status s = check(Step::write); !s) return s;
    return real_.write_all(fd, data);
  }
  Status sync(int fd) override {
    if (Status s = check(Step::sync); !s) return s;
    return real_.sync(fd);
  }
  void close(int fd) override {
    ++closed;
    real_.close(fd);
  }
  Status rename(const std::string& from, const std::string& to) override {
    Step step = Step::final_rename;
    if (to.ends_with(".previous")) step = Step::stash;
    if (from.ends_with(".previous")) step = Step::restore;
    if (Status s = check(step); !s) return s;
    return real_.rename(from, to);
  }
  Status remove(const std::string& p) override {
    ++removed;
    return real_.remove(p);
  }
  Status sync_directory(const std::string& p) override {
    ++directory_syncs;
    return real_.sync_directory(p);
  }

  int closed = 0;
  int removed = 0;
  std::vector<std::string> created;  // names of the files create_file made
  int directory_syncs = 0;

 private:
  Status check(Step step) {
    if (step != failing_) return {};
    if (throws_) throw std::runtime_error("step failed abnormally");
    return fail(kInjected);
  }

  PosixFileSystem real_;
  Step failing_;
  bool throws_;
};

}  // namespace velmar::toolconfig::testing
