#pragma once
// The file-system steps of another file system (the in-memory disk, or the
// real one) with one step made to fail (or to throw), for the
// fault-injection tests.

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/forwarding_file_system.hpp"

namespace velmar::toolconfig::testing {

enum class Step {
  none,
  config_dir,
  backup_dir,
  copy,
  backup_sync,
  create_temp,
  write,
  sync,
  final_rename,
};

inline constexpr const char* kInjected = "Injected failure (os error 99)";

class FaultyFileSystem final : public velmar::test::ForwardingFileSystem {
 public:
  explicit FaultyFileSystem(platform::FileSystem& inner, Step failing = Step::none, bool throws = false)
      : ForwardingFileSystem(inner), failing_(failing), throws_(throws) {}

  FileResult<> create_directories(const std::string& p, unsigned mode) override {
    // The backup folder is the one below "backups"; any other is the
    // configuration folder.
    bool backup = p.find("/backups/") != std::string::npos;
    if (FileResult<> s = check(backup ? Step::backup_dir : Step::config_dir); !s) return s;
    return inner_->create_directories(p, mode);
  }
  FileResult<> copy_file(const std::string& from, const std::string& to, unsigned mode) override {
    if (FileResult<> s = check(Step::copy); !s) return s;
    return inner_->copy_file(from, to, mode);
  }
  FileResult<int> create_file(const std::string& p, unsigned mode) override {
    if (FileResult<> s = check(Step::create_temp); !s) return unexpected(std::move(s.error()));
    auto made = inner_->create_file(p, mode);
    if (made) created.emplace_back(p.substr(p.rfind('/') + 1));
    return made;
  }
  FileResult<> write_all(int fd, std::string_view data) override {
    if (failing_ == Step::write) {
      // Half of it lands before the device gives up.
      (void)inner_->write_all(fd, data.substr(0, data.size() / 2));
    }
    if (FileResult<> s = check(Step::write); !s) return s;
    return inner_->write_all(fd, data);
  }
  FileResult<> sync(int fd) override {
    if (FileResult<> s = check(Step::sync); !s) return s;
    return inner_->sync(fd);
  }
  FileResult<> close(int fd) override {
    ++closed;
    return inner_->close(fd);
  }
  FileResult<> rename(const std::string& from, const std::string& to) override {
    if (FileResult<> s = check(Step::final_rename); !s) return s;
    return inner_->rename(from, to);
  }
  FileResult<> remove(const std::string& p) override {
    ++removed;
    return inner_->remove(p);
  }
  FileResult<> sync_directory(const std::string& p) override {
    ++directory_syncs;
    if (p.find("/backups/") != std::string::npos) {
      if (FileResult<> s = check(Step::backup_sync); !s) return s;
    }
    return inner_->sync_directory(p);
  }

  int closed = 0;
  int removed = 0;
  std::vector<std::string> created;  // names of the files create_file made
  int directory_syncs = 0;

 private:
  FileResult<> check(Step step) {
    // No caller here passes Step::none, so by default nothing fails. A chosen step fails each time
    // it is reached, not just the first time.
    if (step != failing_) return {};
    if (throws_) throw std::runtime_error("step failed abnormally");
    return velmar::test::file_failure(kInjected);
  }

  Step failing_;
  bool throws_;
};

}  // namespace velmar::toolconfig::testing
