// The file-system steps through the POSIX calls. Every descriptor is opened
// close-on-exec; files that are read are opened without blocking, files that
// are made are made exclusively and never through a link.

#include "native/platform/posix/posix_file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "native/support/path.hpp"

namespace velmar::platform {

namespace {

constexpr unsigned kPermissionBits = 0777;

FileError error_of(int code) { return FileError{code, system_error_text(code)}; }

Unexpected<FileError> last_error() { return unexpected(error_of(errno)); }

FileStatus status_of(const struct stat& st) {
  FileStatus status{static_cast<unsigned>(st.st_mode) & 07777U, S_ISREG(st.st_mode), S_ISDIR(st.st_mode),
                    static_cast<std::uint64_t>(st.st_size)};
  status.is_link = S_ISLNK(st.st_mode);
  status.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  status.owner = static_cast<std::uint32_t>(st.st_uid);
  status.group = static_cast<std::uint32_t>(st.st_gid);
  status.link_count = static_cast<std::uint64_t>(st.st_nlink);
  status.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  status.device = static_cast<std::uint64_t>(st.st_dev);
  status.inode = static_cast<std::uint64_t>(st.st_ino);
  return status;
}

// Closes a descriptor when the scope ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// Opens whatever is at `path` for reading without ever waiting: a FIFO
// without a writer would otherwise hold the open (and a terminal would
// become our controlling one). The caller checks what it got before reading.
int open_for_reading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileResult<> copy_bytes(int from, int to) {
  std::array<char, 65536> buffer{};
  for (;;) {
    ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) return {};
    std::size_t done = 0;
    const auto total = static_cast<std::size_t>(got);
    while (done < total) {
      ssize_t put = ::write(to, buffer.data() + done, total - done);
      if (put < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      done += static_cast<std::size_t>(put);
    }
  }
}

// Whether a file with more than one name may be read.
enum class Names { any, one };

// Reads the whole regular file open at `raw_fd` (closed here), at most
// `max_bytes` of it.
Result<std::string, ReadError> read_open_file(int raw_fd, std::uint64_t max_bytes, Names names) {
  auto system = [] { return unexpected(ReadError{ReadError::Kind::system, system_error_text(errno)}); };
  Descriptor fd(raw_fd);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system();
  if (!S_ISREG(st.st_mode)) return unexpected(ReadError{ReadError::Kind::not_regular, {}});
  if (names == Names::one && st.st_nlink > 1) return unexpected(ReadError{ReadError::Kind::linked, {}});
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return unexpected(ReadError{ReadError::Kind::too_large, {}});
  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 65536> buffer{};
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return system();
    }
    if (got == 0) return content;
    // The file may grow while it is read; the limit holds all the same.
    if (content.size() + static_cast<std::uint64_t>(got) > max_bytes) {
      return unexpected(ReadError{ReadError::Kind::too_large, {}});
    }
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace

FileResult<FileStatus> PosixFileSystem::status(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return last_error();
  return status_of(st);
}

FileResult<FileStatus> PosixFileSystem::entry_status(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return last_error();
  return status_of(st);
}

FileResult<std::vector<std::string>> PosixFileSystem::list_directory(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) return last_error();
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());  // NOLINT(concurrency-mt-unsafe): one stream per call
    if (entry == nullptr) break;
    const std::string_view name(static_cast<const char*>(entry->d_name));
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return last_error();
  return names;
}

FileResult<std::string> PosixFileSystem::resolve(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
  if (!resolved) return last_error();
  return std::string(resolved.get());
}

bool PosixFileSystem::can_write(const std::string& path) { return ::access(path.c_str(), W_OK | X_OK) == 0; }

FileResult<unsigned> PosixFileSystem::creation_mask() {
  // umask() can only be read by setting it, and a folder another thread
  // makes in between would get the wrong mode. Linux shows it in the
  // process's status ("Umask:\t0022"); elsewhere there is no answer.
  Descriptor fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  std::string status;
  std::array<char, 4096> buffer{};
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) break;
    status.append(buffer.data(), static_cast<std::size_t>(got));
  }
  constexpr std::string_view kField = "\nUmask:";
  const auto at = status.find(kField);
  if (at == std::string::npos) return unexpected(FileError{0, "the process status holds no Umask field"});
  std::size_t pos = at + kField.size();
  while (pos < status.size() && (status[pos] == ' ' || status[pos] == '\t')) ++pos;
  unsigned mask = 0;
  std::size_t digits = 0;
  for (; pos < status.size() && status[pos] >= '0' && status[pos] <= '7' && digits < 4; ++pos, ++digits) {
    mask = mask * 8 + static_cast<unsigned>(status[pos] - '0');
  }
  if (digits == 0 || (pos < status.size() && status[pos] != '\n')) {
    return unexpected(FileError{0, "the process status holds an unreadable Umask field"});
  }
  return mask & kPermissionBits;
}

Result<std::string, ReadError> PosixFileSystem::read_file(const std::string& path, std::uint64_t max_bytes) {
  const int fd = open_for_reading(path);
  if (fd < 0) return unexpected(ReadError{ReadError::Kind::system, system_error_text(errno)});
  return read_open_file(fd, max_bytes, Names::any);
}

Result<std::string, ReadError> PosixFileSystem::read_file_no_follow(const std::string& path, std::uint64_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return unexpected(ReadError{ReadError::Kind::missing, system_error_text(error)});
    if (error == ELOOP) return unexpected(ReadError{ReadError::Kind::not_regular, {}});
    return unexpected(ReadError{ReadError::Kind::system, system_error_text(error)});
  }
  return read_open_file(fd, max_bytes, Names::one);
}

FileResult<> PosixFileSystem::make_directory(const std::string& path, unsigned mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return last_error();
  return {};
}

FileResult<> PosixFileSystem::create_directories(const std::string& path, unsigned mode) {
  // Walks up to the nearest folder that is there, then makes the missing
  // ones from the top down. A folder someone else (or an earlier run) made
  // meanwhile is what we wanted.
  std::vector<std::string> missing;
  std::string current = path;
  while (!current.empty()) {
    if (::mkdir(current.c_str(), static_cast<mode_t>(mode)) == 0) break;
    const int error = errno;
    if (error != ENOENT) {
      if (is_directory(current)) break;
      return unexpected(error_of(error));
    }
    std::string parent = velmar::path::parent(current);
    if (parent == current) return unexpected(error_of(error));
    missing.push_back(std::move(current));
    current = std::move(parent);
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    if (::mkdir(folder->c_str(), static_cast<mode_t>(mode)) == 0) continue;
    const int error = errno;
    if (!is_directory(*folder)) return unexpected(error_of(error));
  }
  return {};
}

FileResult<> PosixFileSystem::remove_directory(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return last_error();
  return {};
}

FileResult<> PosixFileSystem::copy_file(const std::string& from, const std::string& to, unsigned mode) {
  Descriptor in(open_for_reading(from));
  if (in.get() < 0) return last_error();
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode)) {
    return unexpected(FileError{0, "the source path is neither a regular file nor a symlink to a regular file"});
  }
  // (O_NONBLOCK means nothing for a regular file: reads below are plain.)
  auto out = create_file(to, mode);
  if (!out) return unexpected(std::move(out.error()));
  Descriptor copy(*out);
  FileResult<> copied{};
  if (::ioctl(copy.get(), FICLONE, in.get()) != 0) copied = copy_bytes(in.get(), copy.get());
  // A copy is often the only one left of the old content (a backup taken
  // before the file is replaced or removed): it is on the disk before the
  // caller goes on.
  if (copied && ::fsync(copy.get()) != 0) copied = last_error();
  if (!copied) {
    // The copy is ours (made just now) and of no use half written.
    ::unlink(to.c_str());
    return copied;
  }
  return {};
}

FileResult<int> PosixFileSystem::create_file(const std::string& path, unsigned mode) {
  const auto bits = static_cast<mode_t>(mode & kPermissionBits);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
  if (fd < 0) return last_error();
  // The umask may have taken bits away; the file gets exactly these.
  if (::fchmod(fd, bits) != 0) {
    int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return unexpected(error_of(error));
  }
  return fd;
}

FileResult<> PosixFileSystem::write_all(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t put = ::write(fd, data.data() + done, data.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    done += static_cast<std::size_t>(put);
  }
  return {};
}

FileResult<> PosixFileSystem::sync(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return last_error();
  }
  return {};
}

FileResult<> PosixFileSystem::close(int fd) {
  // After an interruption the descriptor is closed all the same (Linux).
  if (::close(fd) != 0 && errno != EINTR) return last_error();
  return {};
}

FileResult<> PosixFileSystem::rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

FileResult<> PosixFileSystem::remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

FileResult<> PosixFileSystem::sync_directory(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  while (::fsync(fd.get()) != 0) {
    if (errno != EINTR) return last_error();
  }
  return {};
}

FileSystem& posix_file_system() {
  static PosixFileSystem instance;
  return instance;
}

}  // namespace velmar::platform
