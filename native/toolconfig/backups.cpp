/*
 * Turns a tool id into the file its writer targets and the folder its backups lie in, then lists,
 * compares, restores or undoes from those two paths. Functions that take a tool id resolve it
 * through files_of, and a backup name handed in reaches the disk only through read_backup, which
 * matches it against the target's name first. Restoring and undoing run inside lock.run, call
 * recover_interrupted_replacement before touching the file, and drop the remembered writes of that
 * target once they succeed. Listing and comparing take no lock.
 */
#include "native/toolconfig/backups.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "native/support/i18n.hpp"
#include "native/support/path.hpp"
#include "native/support/text.hpp"
#include "native/toolconfig/mask.hpp"
#include "native/toolconfig/replace.hpp"
#include "native/toolconfig/write_record.hpp"

namespace velmar::toolconfig {

using platform::FileStatus;
using platform::FileSystem;
using platform::ReadError;

namespace {

constexpr std::string_view kBackupSuffix = ".bak";
constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;
// The largest stamp read as a time: the writer's stamps are int64 nanoseconds.
constexpr std::string_view kMaxStamp = "9223372036854775807";

// The files of one tool's configuration.
struct ToolFiles {
  // Both pointers are borrowed; files_of fills them, non-null, before it hands the struct out.
  const tools::ToolEntry* tool = nullptr;
  const WriterEntry* writer = nullptr;
  std::string target;
  std::string folder;
};

// The writer is tested before it is dereferenced. files_of relies on this answer when it
// dereferences both writer_of(tool) and config_target.
bool keeps_backups(const tools::ToolEntry& tool) {
  const WriterEntry* writer = writer_of(tool);
  return writer != nullptr && writes_a_file(*writer) && tool.config_target.has_value();
}

// Takes null so that the result of tools::find_tool can be passed straight in: an unknown id fails
// with the same message as a tool that keeps no backups.
Result<ToolFiles> files_of(const ConfigContext& context, const tools::ToolEntry* tool) {
  if (tool == nullptr || !keeps_backups(*tool)) return fail(i18n::tr("该工具尚未提供配置适配器"));
  ToolFiles files{tool, writer_of(*tool), {}, {}};
  TRY_LET(target, config_file_path(context, *tool->config_target));
  files.target = std::move(target);
  auto folder = backup_directory(context, files.writer->backup_folder);
  if (!folder) return fail(i18n::tr("无法确定应用数据目录"));
  files.folder = std::move(*folder);
  return files;
}

// The stamp and the clash number of a backup name ("" when there is none).
std::pair<std::string_view, std::string_view> stamp_parts(std::string_view name, std::string_view target_name) {
  // The name must already have passed is_backup_name with this target, or the cuts at both ends
  // could run past it. For target "a.json", "a.json.1700-2.bak" leaves "1700-2" and gives {"1700",
  // "2"}. The views point into `name`, which has to outlive them.
  std::string_view middle = name.substr(target_name.size() + 1);
  middle.remove_suffix(kBackupSuffix.size());
  const auto dash = middle.find('-');
  if (dash == std::string_view::npos) return {middle, {}};
  return {middle.substr(0, dash), middle.substr(dash + 1)};
}

// Compares two decimal numbers of any length.
int compare_decimal(std::string_view a, std::string_view b) {
  // Leading zeros go, but the last digit stays, so "000" becomes "0" and not an empty view.
  auto strip = [](std::string_view d) {
    while (d.size() > 1 && d.front() == '0') d.remove_prefix(1);
    return d;
  };
  a = strip(a);
  b = strip(b);
  // Without leading zeros the longer number is the larger: "100" beats "99" on length alone. At
  // equal length the order of the characters is the order of the numbers, so nothing is converted
  // and nothing can overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// The time a backup was made: from its stamp, else (a stamp no writer
// makes) from its modification time.
std::int64_t created_at(std::string_view stamp, const FileStatus& status) {
  // The bound keeps the loop below within int64. A stamp of 1700000000123456789 nanoseconds
  // becomes 1700000000123 milliseconds.
  if (compare_decimal(stamp, kMaxStamp) <= 0) {
    std::int64_t nanoseconds = 0;
    for (char c : stamp) nanoseconds = nanoseconds * 10 + (c - '0');
    return nanoseconds / kNanosecondsPerMillisecond;
  }
  return status.modified_ns / kNanosecondsPerMillisecond;
}

// Names are matched before their status is asked for, so unrelated files in the folder are passed
// over. Failures to list other than a missing folder are reported, so that an unreadable folder
// does not look like an empty one.
Result<std::vector<BackupFile>> backups_in(FileSystem& fs, const std::string& folder, std::string_view target_name) {
  auto names = fs.list_directory(folder);
  std::vector<BackupFile> found;
  if (!names) {
    // No folder yet: no backups.
    if (names.error().code == ENOENT) return found;
    return fail(i18n::tr("读取备份文件夹失败：") + names.error().text);
  }
  for (const std::string& name : *names) {
    if (!is_backup_name(name, target_name)) continue;
    // An entry without a status, such as one deleted since the listing, is left out instead of
    // failing the whole list.
    auto status = fs.entry_status(path::join(folder, name));
    // A second name of the file may be anything the planter chose.
    if (!status || !status->is_regular || status->is_link || status->link_count > 1) continue;
    found.push_back(BackupFile{name, status->size, created_at(stamp_parts(name, target_name).first, *status)});
  }
  // Sorts on the stamp's digits and not on created_at_ms, which would make backups of the same
  // millisecond equal. Stamps 100, 200, 200-1 and 200-10 come out as 200-10, 200-1, 200, 100.
  std::sort(found.begin(), found.end(), [&](const BackupFile& a, const BackupFile& b) {
    const auto [a_stamp, a_clash] = stamp_parts(a.file_name, target_name);
    const auto [b_stamp, b_clash] = stamp_parts(b.file_name, target_name);
    if (int order = compare_decimal(a_stamp, b_stamp); order != 0) return order > 0;
    // A name without a clash number counts as 0, so it comes after its numbered siblings.
    if (int order = compare_decimal(a_clash.empty() ? "0" : a_clash, b_clash.empty() ? "0" : b_clash); order != 0) {
      return order > 0;
    }
    // Numbers may tie while names differ, as with "0200" and "200"; the name then settles the
    // order, whatever order the folder was listed in.
    return a.file_name > b.file_name;
  });
  return found;
}

// The path is put through lossy_utf8 both times, since a file name need not be valid UTF-8 while
// the result is text.
tools::ToolActionResult action_result(std::string message, const std::string& target) {
  tools::ToolActionResult result;
  result.message = std::move(message) + text::lossy_utf8(target);
  result.changed_files.push_back(text::lossy_utf8(target));
  return result;
}

// The backup `file_name` of a tool's folder, read without following a link
// and only when it is the file's one name; it must be UTF-8 text of at most
// `max_bytes` ("备份超过 N MiB" + `too_large_after` + "：NAME" otherwise).
Result<std::string> read_backup(const ConfigContext& context, const ToolFiles& files, const std::string& file_name,
                                std::uint64_t max_bytes = kMaxConfigBytes, std::string_view too_large_after = "") {
  // The check has to precede the join: what passes is the target's own file name, a stamp and the
  // suffix, so a name with a path in it is refused before a path is built from it.
  if (!is_backup_name(file_name, path::file_name(files.target))) return fail(i18n::tr("备份文件名无效"));
  auto content = context.fs.read_file_no_follow(path::join(files.folder, file_name), max_bytes);
  if (content) {
    // Configuration files are text; what is not cannot be shown, nor put
    // back in a tool's place.
    if (!text::is_valid_utf8(*content)) return fail(i18n::tr("备份不是 UTF-8 文本：") + file_name);
    return std::move(*content);
  }
  // There is no default case: a system error leaves the switch and is reported below with the text
  // of the error itself.
  switch (content.error().kind) {
    case ReadError::Kind::missing:
      return fail(i18n::tr("备份不存在：") + file_name);
    case ReadError::Kind::not_regular:
      return fail(i18n::tr("备份不是普通文件：") + file_name);
    case ReadError::Kind::linked:
      return fail(i18n::tr("备份有多个硬链接：") + file_name);
    case ReadError::Kind::too_large:
      // Whole MiB by integer division: 1048576 bytes read as "1". The added text is translated
      // here, so callers pass it untranslated, and an empty one is not looked up.
      return fail(i18n::tr("备份超过 ") + std::to_string(max_bytes / (std::uint64_t{1024} * 1024U)) + " MiB" +
                  (too_large_after.empty() ? std::string() : i18n::tr(too_large_after)) + i18n::tr("：") + file_name);
    case ReadError::Kind::system:
      break;
  }
  return fail(i18n::tr("读取备份失败：") + content.error().text);
}

std::string compare_limit_text() { return std::to_string(kMaxCompareBytes / (std::uint64_t{1024} * 1024U)) + " MiB"; }

// The current file as a comparison shows it: its text, nothing when there is
// no file, or why it cannot be shown (the backup is then shown alone).
struct CurrentText {
  // At most one of the two is set. Both empty means that there is no current file, which needs no
  // note.
  std::optional<std::string> text;
  std::optional<std::string> note;
};

// Returns no failure: a problem with the current file becomes a note, so compare_config_backup can
// still show the backup.
CurrentText current_for_comparison(FileSystem& fs, const std::string& target) {
  constexpr std::string_view kAlone = i18n::N_("，只显示备份");
  auto status = fs.status(target);
  if (!status) return {};
  // Both messages are built ahead because the status check and the read below can each end in
  // either of them.
  const std::string not_regular = i18n::tr("当前配置不是普通文件") + i18n::tr(kAlone);
  const std::string too_large = i18n::tr("当前配置超过 ") + compare_limit_text() + i18n::tr(kAlone);
  if (!status->is_regular) return {std::nullopt, not_regular};
  // Spares reading a file already known to be too large; the limit given to the read is the one
  // that holds if it grows meanwhile.
  if (status->size > kMaxCompareBytes) return {std::nullopt, too_large};
  // Checked again on what the read opens: the file may have been swapped.
  auto content = fs.read_file(target, kMaxCompareBytes);
  if (!content) {
    switch (content.error().kind) {
      case ReadError::Kind::not_regular:
        return {std::nullopt, not_regular};
      case ReadError::Kind::too_large:
        return {std::nullopt, too_large};
      // A file that vanished after the status check ends here too, and gets the general read
      // failure note instead of counting as absent.
      case ReadError::Kind::missing:
      case ReadError::Kind::linked:
      case ReadError::Kind::system:
        break;
    }
    return {std::nullopt, i18n::tr("读取当前配置失败：") + content.error().text + i18n::tr(kAlone)};
  }
  if (!text::is_valid_utf8(*content)) return {std::nullopt, i18n::tr("当前配置不是 UTF-8 文本") + i18n::tr(kAlone)};
  return {std::move(*content), std::nullopt};
}

Result<tools::ToolActionResult> remove_config(const ConfigContext& context, const ToolFiles& files) {
  FileSystem& fs = context.fs;
  auto existing = fs.status(files.target);
  if (!existing) return fail(i18n::tr("配置文件不存在，无需移除"));
  if (auto refused = refuse_existing(*existing)) return fail(std::move(*refused));
  // The backup comes before the removal: if it fails, the function returns here and the file is
  // still in place. The file's kept mode bits go along with it.
  TRY_LET(backup,
          back_up_config_file(context, files.writer->backup_folder, files.target, existing->mode & kKeptModeBits));
  // Once this succeeds the configuration counts as removed. The result of the directory sync after
  // it is dropped, so a failed sync does not report the removal as failed.
  if (platform::FileResult<> removed = fs.remove(files.target); !removed) {
    return fail(i18n::tr("移除配置失败：") + removed.error().text);
  }
  (void)fs.sync_directory(path::parent(files.target));
  // Noted only after the removal, so a file that could not be removed is not recorded as gone.
  note_config_forget(context, *files.writer, files.target, std::string(path::file_name(backup)));
  return action_result(i18n::tr("已移除配置："), files.target);
}

// The backup `file_name` of the tool's folder replaces its file.
Result<tools::ToolActionResult> restore_backup(const ConfigContext& context, const ToolFiles& files,
                                               const std::string& file_name) {
  // The content is held in memory before the replacement starts; a backup that is missing, too
  // large or not UTF-8 fails here with the target untouched.
  TRY_LET(content, read_backup(context, files, file_name));
  TRY_LET(replaced, replace_config_file(context, files.writer->backup_folder, files.target, content));
  std::optional<std::string> backup_name;
  // No value in `replaced` means that no current file was backed up, and the record then gets no
  // backup name.
  if (replaced) backup_name = std::string(path::file_name(*replaced));
  note_config_restore(context, *files.writer, files.target, file_name, content, backup_name);
  return action_result(i18n::tr("已恢复配置："), files.target);
}

}  // namespace

// The length test asks for at least one character between the dots and keeps the index below in
// range. For "a.json" a name needs more than 6 + 1 + 4 = 11 characters: "a.json.5.bak" has 12 and
// leaves "5", while "a.json..bak" has 11 and is refused. The dot right after the target's name
// keeps out the backups of a longer name, such as "a.json5".
bool is_backup_name(std::string_view name, std::string_view target_name) {
  if (target_name.empty() || name.size() <= target_name.size() + 1 + kBackupSuffix.size()) return false;
  if (!name.starts_with(target_name) || name[target_name.size()] != '.' || !name.ends_with(kBackupSuffix)) {
    return false;
  }
  std::string_view middle = name.substr(target_name.size() + 1);
  middle.remove_suffix(kBackupSuffix.size());
  return is_file_stamp(middle);
}

Result<std::vector<BackupSection>> list_config_backups(const ConfigContext& context) {
  std::vector<BackupSection> sections;
  std::vector<std::string_view> folders_seen;
  for (const tools::ToolEntry& tool : tools::catalogue()) {
    if (!keeps_backups(tool)) continue;
    // Tools that share a writer (a desktop app reading a command-line tool's
    // file) share its folder: listed once, under the first.
    const std::string_view folder_name = writer_of(tool)->backup_folder;
    if (std::find(folders_seen.begin(), folders_seen.end(), folder_name) != folders_seen.end()) continue;
    folders_seen.push_back(folder_name);
    // A failure for one tool, here or in reading its folder, ends the whole listing; sections
    // already gathered are not returned.
    TRY_LET(files, files_of(context, &tool));
    TRY_LET(backups, backups_in(context.fs, files.folder, path::file_name(files.target)));
    sections.push_back(
        BackupSection{std::string(tool.id), i18n::tr(tool.name), files.folder, files.target, std::move(backups)});
  }
  return sections;
}

Result<tools::ToolActionResult> restore_config_backup(const ConfigContext& context, ConfigWriteLock& lock,
                                                      std::string_view tool_id,
                                                      const std::optional<std::string>& file_name) {
  return lock.run([&]() -> Result<tools::ToolActionResult> {
    TRY_LET(files, files_of(context, tools::find_tool(tool_id)));
    // Done before anything reads the target, so that the backup taken of the current file is made
    // after the recovery.
    if (Status recovered = recover_interrupted_replacement(context, files.target); !recovered) {
      return fail(recovered.error());
    }
    // No file name asks for removal, not for the newest backup.
    auto restored = file_name ? restore_backup(context, files, *file_name) : remove_config(context, files);
    // Only a success forgets the writes: after a failed restore the last write can still be
    // undone.
    if (restored) lock.forget_writes_of(files.target);
    return restored;
  });
}

std::string removal_question(std::string_view target) {
  return i18n::tr("撤销将移除本次新建的配置文件 ") + text::lossy_utf8(target) +
         i18n::tr("（移除前会先备份）。确定撤销？");
}

Result<tools::ToolActionResult> undo_config_write(const ConfigContext& context, ConfigWriteLock& lock,
                                                  std::string_view tool_id, bool confirmed_removal) {
  return lock.run([&]() -> Result<tools::ToolActionResult> {
    // Read inside the lock, so the record and the file it speaks of are looked at in one locked
    // run.
    const std::optional<LastWrite> write = lock.last_write(tool_id);
    if (!write) return fail(i18n::tr("没有可撤销的配置写入"));
    TRY_LET(files, files_of(context, tools::find_tool(tool_id)));
    if (Status recovered = recover_interrupted_replacement(context, files.target); !recovered) {
      return fail(recovered.error());
    }
    // The write made the file: undoing it removes the file, which the user
    // confirms first.
    if (!write->backup_name && !confirmed_removal) return fail(removal_question(files.target));
    // The record decides the way back: a backup name means the write replaced a file, none means
    // it made one.
    auto undone =
        write->backup_name ? restore_backup(context, files, *write->backup_name) : remove_config(context, files);
    // Returns before the folders and the record are touched, so a failed undo can be tried again.
    if (!undone) return undone;
    // The file the write made is gone: so are the folders it made for it,
    // when nothing else has come into them.
    if (!write->backup_name) remove_made_folders(context.fs, write->made_folders);
    // Forgets by target and not by tool id: other tools that share the file lose their records as
    // well, since the file is no longer what they wrote.
    lock.forget_writes_of(files.target);
    return undone;
  });
}

Result<BackupComparison> compare_config_backup(const ConfigContext& context, std::string_view tool_id,
                                               const std::string& file_name) {
  TRY_LET(files, files_of(context, tools::find_tool(tool_id)));
  // The smaller comparison limit replaces the default one. A backup that cannot be read fails the
  // call, unlike a current file that cannot be shown.
  TRY_LET(backup, read_backup(context, files, file_name, kMaxCompareBytes, i18n::N_("，无法对比")));
  const TextFormat format = files.writer->format;
  // Each side is masked with the writer's format before it enters the result; the unmasked texts
  // stay in this function.
  BackupComparison comparison{files.target, mask_secrets(backup, format), std::nullopt, std::nullopt};
  CurrentText current = current_for_comparison(context.fs, files.target);
  if (current.text) comparison.current = mask_secrets(*current.text, format);
  comparison.current_note = std::move(current.note);
  return comparison;
}

Result<std::string> existing_backup_folder(const ConfigContext& context, std::string_view tool_id) {
  TRY_LET(files, files_of(context, tools::find_tool(tool_id)));
  auto status = context.fs.status(files.folder);
  // Something at that path that is not a folder gets the same answer as nothing at all.
  if (!status || !status->is_directory) return fail(i18n::tr("还没有备份"));
  return files.folder;
}

}  // namespace velmar::toolconfig
