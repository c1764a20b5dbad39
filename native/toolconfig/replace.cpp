#include "native/toolconfig/replace.hpp"

#include <chrono>

#include "native/support/path.hpp"
#include "native/support/text.hpp"

namespace velmar::toolconfig {

namespace {

constexpr unsigned kConfigDirectoryMode = 0777;  // before the umask, as for any new folder
constexpr unsigned kBackupDirectoryMode = 0700;  // backups hold API keys
constexpr unsigned kNewFileMode = 0600;          // a new file may hold an API key

// Closes the temporary file's descriptor on every path out of the call.
class OpenFile {
 public:
  OpenFile(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { fs_.close(fd_); }
  [[nodiscard]] int get() const { return fd_; }

 private:
  FileSystem& fs_;
  int fd_;
};

std::string base_name(const std::string& target) {
  std::string_view name = path::file_name(target);
  if (!text::is_valid_utf8(name)) return "config";
  return std::string(name);
}

}  // namespace

std::optional<std::string> backup_directory(const ConfigContext& context, std::string_view folder) {
  std::string data_folder;
  if (context.xdg_data_home && !context.xdg_data_home->empty() && context.xdg_data_home->front() == '/') {
    data_folder = path::join(*context.xdg_data_home, "VELMAR Deruzev");
  } else if (context.home && !context.home->empty()) {
    data_folder = path::join(*context.home, ".local/share/VELMAR Deruzev");
  } else {
    return std::nullopt;
  }
  return path::join(path::join(data_folder, "backups"), folder);
}

std::string file_stamp(const ConfigContext& context) {
  const auto since_epoch = context.clock().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return nanoseconds < 0 ? std::string("0") : std::to_string(nanoseconds);
}

Status replace_config_file(const ConfigContext& context, std::string_view backup_folder, const std::string& target,
                           std::string_view contents) {
  FileSystem& fs = context.fs;
  if (target.empty() || path::file_name(target).empty()) return fail("配置路径无效");
  const std::string directory = path::parent(target);
  const std::string name = base_name(target);

  if (Status made = fs.create_directories(directory, kConfigDirectoryMode); !made) {
    return fail("创建配置目录失败：" + made.error());
  }

  // The replacement keeps the old file's permission bits; a new file is
  // readable by its owner only.
  unsigned mode = kNewFileMode;
  if (auto existing = fs.status(target)) {
    mode = existing->mode & 0777U;
    auto backups = backup_directory(context, backup_folder);
    if (!backups) return fail("无法确定应用数据目录");
    if (Status made = fs.create_directories(*backups, kBackupDirectoryMode); !made) {
      return fail("创建备份目录失败：" + made.error());
    }
    const std::string backup = path::join(*backups, name + "." + file_stamp(context) + ".bak");
    if (Status copied = fs.copy_file(target, backup); !copied) return fail("备份旧配置失败：" + copied.error());
  }

  const std::string temporary = path::join(directory, "." + name + "." + file_stamp(context) + ".tmp");
  auto fd = fs.create_file(temporary, mode);
  if (!fd) return fail("创建临时文件失败：" + fd.error());
  OpenFile file(fs, *fd);

  if (Status written = fs.write_all(file.get(), contents); !written) {
    return fail("写入临时配置失败：" + written.error());
  }
  if (Status synced = fs.sync(file.get()); !synced) return fail("写入临时配置失败：" + synced.error());

  const std::string stash = path::join(directory, "." + name + "." + file_stamp(context) + ".previous");
  bool stashed = false;
  if (fs.status(target)) {
    if (Status moved = fs.rename(target, stash); !moved) return fail("暂存旧配置失败：" + moved.error());
    stashed = true;
  }

  if (Status replaced = fs.rename(temporary, target); !replaced) {
    if (stashed) (void)fs.rename(stash, target);
    (void)fs.remove(temporary);
    return fail("替换配置失败：" + replaced.error());
  }
  if (stashed) (void)fs.remove(stash);
  // The rename is durable only once the directory entry is on disk; the
  // file is already replaced, so a failure here changes nothing to report.
  (void)fs.sync_directory(directory);
  return {};
}

}  // namespace velmar::toolconfig
