#include "native/toolconfig/replace.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "native/platform/trusted_path.hpp"
#include "native/support/i18n.hpp"
#include "native/support/path.hpp"
#include "native/support/text.hpp"

namespace velmar::toolconfig {

using platform::FileError;
using platform::FileResult;
using platform::FileSystem;

namespace {

constexpr unsigned kConfigDirectoryMode = 0777;  // before the umask, as for any new folder
constexpr unsigned kPrivateDirectoryMode = 0700;
constexpr unsigned kGroupAndOthersWrite = 022;
constexpr unsigned kBackupDirectoryMode = 0700;  // backups hold API keys
constexpr unsigned kNewFileMode = 0600;          // a new file may hold an API key
// A temporary or backup name already taken gets a fresh one this many times.
constexpr int kNameAttempts = 16;

// Closes the temporary file's descriptor on every path out of the call.
class OpenFile {
 public:
  OpenFile(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { (void)fs_.close(fd_); }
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

std::string not_regular_text() { return i18n::tr("现有配置不是普通文件，未进行覆盖"); }

std::string too_large_text() {
  return i18n::tr("现有配置超过 ") + std::to_string(kMaxConfigBytes / (std::uint64_t{1024} * 1024U)) +
         i18n::tr(" MiB，未进行覆盖");
}

// Makes a new file `directory`/PREFIX STAMP SUFFIX with `make` (which creates
// it exclusively). When the name is taken (left over, or planted there), it
// tries again with a fresh stamp followed by "-N". Returns the path made, or
// the system error text.
template <class Make>
Result<std::string> make_with_fresh_name(const ConfigContext& context, const std::string& directory,
                                         const std::string& prefix, std::string_view suffix, Make&& make) {
  std::string last_error;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = prefix + file_stamp(context);
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
    // about "-" + std::to_string(...).
    if (attempt > 0) {
      name += '-';
      name += std::to_string(attempt);
    }
    name += suffix;
    std::string made_path = path::join(directory, name);
    FileResult<> made = make(made_path);
    if (made) return made_path;
    if (!made.error().name_taken()) return fail(std::move(made.error().text));
    last_error = std::move(made.error().text);
  }
  return fail(std::move(last_error));
}

// The mode new configuration folders are made with: as any new folder, unless
// the umask would leave them writable by group or others (the key file goes
// inside), or cannot be read; then the user's alone.
unsigned config_directory_mode(FileSystem& fs) {
  const auto mask = fs.creation_mask();
  if (!mask || (*mask & kGroupAndOthersWrite) != kGroupAndOthersWrite) return kPrivateDirectoryMode;
  return kConfigDirectoryMode;
}

// Whether looking at a path failed because nothing is there: no entry of
// that name, or a folder on the way that is something else (a regular file
// where the tool's folder would be). Creating the folders then says why.
bool is_absent(const platform::FileError& error) { return error.code == ENOENT || error.code == ENOTDIR; }

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The stamp of `name` when it is PREFIX STAMP SUFFIX; nothing otherwise.
std::optional<std::string_view> stamp_of(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
    return std::nullopt;
  }
  std::string_view stamp = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (!is_file_stamp(stamp)) return std::nullopt;
  return stamp;
}

// Orders stamps by time, then by their "-N": digits compare as numbers.
bool earlier_stamp(std::string_view a, std::string_view b) {
  auto split = [](std::string_view stamp) {
    const auto dash = stamp.find('-');
    std::string_view time = stamp.substr(0, dash);
    std::string_view clash = dash == std::string_view::npos ? std::string_view() : stamp.substr(dash + 1);
    return std::pair{time, clash};
  };
  auto numeric_less = [](std::string_view x, std::string_view y) {
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  };
  const auto [a_time, a_clash] = split(a);
  const auto [b_time, b_clash] = split(b);
  if (a_time != b_time) return numeric_less(a_time, b_time);
  return numeric_less(a_clash, b_clash);
}

}  // namespace

std::optional<std::string> app_data_directory(const ConfigContext& context) {
  const auto data_folder = platform::user_data_folder(context.facts, context.home, context.xdg_data_home);
  if (!data_folder) return std::nullopt;
  return path::join(*data_folder, platform::kAppDataFolderName);
}

std::optional<std::string> backup_directory(const ConfigContext& context, std::string_view folder) {
  const auto data_folder = app_data_directory(context);
  if (!data_folder) return std::nullopt;
  return path::join(path::join(*data_folder, "backups"), folder);
}

TextBound written_config_bound() {
  return {kMaxConfigBytes, i18n::tr("写入后的配置将超过 ") +
                               std::to_string(kMaxConfigBytes / (std::uint64_t{1024} * 1024U)) +
                               i18n::tr(" MiB，未进行覆盖")};
}

std::string file_stamp(const ConfigContext& context) {
  const auto since_epoch = context.clock().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return nanoseconds < 0 ? std::string("0") : std::to_string(nanoseconds);
}

bool is_file_stamp(std::string_view text) {
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return all_digits(text);
  return all_digits(text.substr(0, dash)) && all_digits(text.substr(dash + 1));
}

std::optional<std::string> refuse_existing(const platform::FileStatus& status) {
  if (!status.is_regular) return not_regular_text();
  if (status.size > kMaxConfigBytes) return too_large_text();
  return std::nullopt;
}

Result<std::optional<std::string>> read_existing_config(FileSystem& fs, const std::string& path) {
  auto status = fs.status(path);
  if (!status) {
    // Only a file that is not there is no file: any other failure to look
    // must not make a write start from nothing over the user's file.
    if (!is_absent(status.error())) return fail(i18n::tr("读取配置失败：") + status.error().text);
    return std::optional<std::string>{};
  }
  if (auto refused = refuse_existing(*status)) return fail(std::move(*refused));
  // What was looked at may have been swapped since: the read checks again
  // on what it opens.
  auto content = fs.read_file(path, kMaxConfigBytes);
  if (!content) {
    switch (content.error().kind) {
      case platform::ReadError::Kind::not_regular:
        return fail(not_regular_text());
      case platform::ReadError::Kind::too_large:
        return fail(too_large_text());
      case platform::ReadError::Kind::system:
      case platform::ReadError::Kind::missing:
      case platform::ReadError::Kind::linked:
        break;
    }
    return fail(i18n::tr("读取配置失败：") + content.error().text);
  }
  if (!text::is_valid_utf8(*content)) return fail(i18n::tr("读取配置失败：") + "stream did not contain valid UTF-8");
  return std::optional<std::string>{std::move(*content)};
}

void remove_made_folders(FileSystem& fs, const std::vector<std::string>& made_folders) {
  for (auto folder = made_folders.rbegin(); folder != made_folders.rend(); ++folder) {
    // Only an empty folder goes: one the user has put something into stays,
    // and so do the folders around it.
    if (!fs.remove_directory(*folder)) return;
  }
}

Leftovers find_leftovers(const ConfigContext& context, const std::string& target) {
  FileSystem& fs = context.fs;
  Leftovers found;
  if (target.empty() || path::file_name(target).empty()) return found;
  const std::string directory = path::parent(target);
  auto names = fs.list_directory(directory);
  if (!names) return found;
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about
  // "." + std::string.
  std::string prefix = ".";
  prefix += base_name(target);
  prefix += '.';
  const std::uint32_t user = context_user(context).id;
  std::vector<std::pair<std::string_view, std::string>> temporaries;
  std::vector<std::pair<std::string_view, std::string>> set_aside;
  for (const std::string& name : *names) {
    auto temporary = stamp_of(name, prefix, ".tmp");
    auto previous = temporary ? std::nullopt : stamp_of(name, prefix, ".previous");
    if (!temporary && !previous) continue;
    std::string file = path::join(directory, name);
    // Someone else's file of that name (or a link planted there) is not a
    // leftover of ours: it is neither put in place nor removed.
    auto entry = fs.entry_status(file);
    if (!entry || !entry->is_regular || entry->is_link || entry->owner != user || entry->link_count != 1) continue;
    if (temporary) {
      temporaries.emplace_back(*temporary, std::move(file));
    } else {
      set_aside.emplace_back(*previous, std::move(file));
    }
  }
  auto by_stamp = [](const auto& a, const auto& b) { return earlier_stamp(a.first, b.first); };
  std::sort(temporaries.begin(), temporaries.end(), by_stamp);
  std::sort(set_aside.begin(), set_aside.end(), by_stamp);
  for (auto& [stamp, file] : temporaries) found.temporaries.push_back(std::move(file));
  for (auto& [stamp, file] : set_aside) found.set_aside.push_back(std::move(file));
  return found;
}

namespace {

// The newest file an interrupted replacement left aside, when nothing (not
// even a link) is at `target`.
std::optional<std::string> set_aside_for_missing(const ConfigContext& context, const std::string& target) {
  auto entry = context.fs.entry_status(target);
  if (entry || !is_absent(entry.error())) return std::nullopt;
  Leftovers leftovers = find_leftovers(context, target);
  if (leftovers.set_aside.empty()) return std::nullopt;
  return std::move(leftovers.set_aside.back());
}

}  // namespace

Result<std::optional<std::string>> read_current_config(const ConfigContext& context, const std::string& target) {
  if (auto set_aside = set_aside_for_missing(context, target)) return read_existing_config(context.fs, *set_aside);
  return read_existing_config(context.fs, target);
}

Status recover_interrupted_replacement(const ConfigContext& context, const std::string& target) {
  FileSystem& fs = context.fs;
  Leftovers leftovers = find_leftovers(context, target);
  if (leftovers.temporaries.empty() && leftovers.set_aside.empty()) return {};
  if (!leftovers.set_aside.empty() && set_aside_for_missing(context, target)) {
    // The old file was moved aside and the new one never came: it goes
    // back before anything reads the tool's file.
    if (FileResult<> moved = fs.rename(leftovers.set_aside.back(), target); !moved) {
      return fail(i18n::tr("恢复中断写入前的配置失败：") + moved.error().text);
    }
    leftovers.set_aside.pop_back();
  }
  // What is left was never in place, or is in a backup already (the backup
  // is always made before the old file is touched).
  for (const std::string& file : leftovers.temporaries) (void)fs.remove(file);
  for (const std::string& file : leftovers.set_aside) (void)fs.remove(file);
  (void)fs.sync_directory(path::parent(target));
  return {};
}

Result<std::string> back_up_config_file(const ConfigContext& context, std::string_view backup_folder,
                                        const std::string& target, unsigned mode) {
  FileSystem& fs = context.fs;
  auto backups = backup_directory(context, backup_folder);
  if (!backups) return fail(i18n::tr("无法确定应用数据目录"));
  if (FileResult<> made = fs.create_directories(*backups, kBackupDirectoryMode); !made) {
    return fail(i18n::tr("创建备份目录失败：") + made.error().text);
  }
  // The backup holds the key: not into a folder (or through a linked one)
  // that someone else could read from or swap.
  if (Status trusted = platform::check_trusted_folder(*backups, context_user(context), fs); !trusted) {
    return fail(i18n::tr("创建备份目录失败：") + trusted.error());
  }
  auto backup = make_with_fresh_name(context, *backups, base_name(target) + ".", ".bak",
                                     [&](const std::string& to) { return fs.copy_file(target, to, mode); });
  if (!backup) return fail(i18n::tr("备份旧配置失败：") + backup.error());
  // The backup's name in its folder is on the disk too before the old file
  // goes.
  if (FileResult<> synced = fs.sync_directory(*backups); !synced) {
    return fail(i18n::tr("备份旧配置失败：") + synced.error().text);
  }
  return backup;
}

Result<std::optional<std::string>> replace_config_file(const ConfigContext& context, std::string_view backup_folder,
                                                       const std::string& target, std::string_view contents,
                                                       std::vector<std::string>* made_folders) {
  FileSystem& fs = context.fs;
  if (target.empty() || path::file_name(target).empty()) return fail(i18n::tr("配置路径无效"));
  const std::string directory = path::parent(target);
  const std::string name = base_name(target);

  // Only a regular file of a configuration's size is replaced; anything else
  // is refused before anything changes.
  const auto existing = fs.status(target);
  if (existing) {
    if (auto refused = refuse_existing(*existing)) return fail(std::move(*refused));
  } else if (!is_absent(existing.error())) {
    return fail(i18n::tr("读取配置失败：") + existing.error().text);
  }

  // The folders missing now are the ones this call makes.
  std::vector<std::string> missing;
  for (std::string folder = directory; !folder.empty() && folder != path::parent(folder);
       folder = path::parent(folder)) {
    auto there = fs.status(folder);
    if (there || !is_absent(there.error())) break;
    missing.insert(missing.begin(), folder);
  }
  if (FileResult<> made = fs.create_directories(directory, config_directory_mode(fs)); !made) {
    return fail(i18n::tr("创建配置目录失败：") + made.error().text);
  }
  if (made_folders != nullptr) *made_folders = std::move(missing);

  // The file (and its backup) will hold an API key: the old file's owner bits
  // are kept, group and others lose theirs; a new file is the owner's alone.
  const unsigned mode = existing ? (existing->mode & kKeptModeBits) : kNewFileMode;
  std::optional<std::string> backup;
  if (existing) {
    TRY_LET(made, back_up_config_file(context, backup_folder, target, mode));
    backup = std::move(made);
  }

  int fd = -1;
  auto temporary =
      make_with_fresh_name(context, directory, "." + name + ".", ".tmp", [&](const std::string& file) -> FileResult<> {
        auto created = fs.create_file(file, mode);
        if (!created) return unexpected(std::move(created.error()));
        fd = *created;
        return {};
      });
  if (!temporary) return fail(i18n::tr("创建临时文件失败：") + temporary.error());
  OpenFile file(fs, fd);

  // From here on a failure removes the temporary file: it holds the new key.
  auto abandon = [&](const std::string& prefix, const std::string& error) {
    (void)fs.remove(*temporary);
    return fail(prefix + error);
  };
  if (FileResult<> written = fs.write_all(file.get(), contents); !written) {
    return abandon(i18n::tr("写入临时配置失败："), written.error().text);
  }
  if (FileResult<> synced = fs.sync(file.get()); !synced)
    return abandon(i18n::tr("写入临时配置失败："), synced.error().text);

  // One step from the old file to the new one: the path never lacks a file.
  if (FileResult<> replaced = fs.rename(*temporary, target); !replaced) {
    return abandon(i18n::tr("替换配置失败："), replaced.error().text);
  }
  // The rename is durable only once the directory entry is on disk; the
  // file is already replaced, so a failure here changes nothing to report.
  (void)fs.sync_directory(directory);
  return backup;
}

}  // namespace velmar::toolconfig
