#pragma once
// The backups the configuration writers keep (NAME.STAMP.bak in each
// writer's backup folder): listing them, restoring one (or undoing a first
// write), undoing the last configuration write and finding the folder for the
// file manager. The page names a
// backup by its tool and its file name only; a name is never used as a path
// until it has matched the backup pattern of that tool.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/support/result.hpp"
#include "native/support/wire.hpp"
#include "native/toolconfig/configure.hpp"
#include "native/toolconfig/context.hpp"
#include "native/tools/catalogue.hpp"

namespace velmar::toolconfig {

struct BackupFile {
  std::string file_name;
  std::uint64_t size = 0;
  std::int64_t created_at_ms = 0;  // milliseconds since the epoch
};
constexpr auto wire_description(wire::Of<BackupFile> /*tag*/) {
  return wire::record("BackupFile", "One backup of a configuration file; createdAt in milliseconds since the epoch.",
                      wire::member("fileName", &BackupFile::file_name), wire::member("size", &BackupFile::size),
                      wire::member("createdAt", &BackupFile::created_at_ms));
}

// One backup folder, under the first tool of the catalogue whose writer
// keeps it.
struct BackupSection {
  std::string tool_id;
  std::string name;
  std::string folder;
  std::string target;
  std::vector<BackupFile> backups;  // newest first
};
constexpr auto wire_description(wire::Of<BackupSection> /*tag*/) {
  return wire::record(
      "BackupSection",
      "One backup folder: the tool whose writer keeps it, the file it backs up and its backups, newest first.",
      wire::member("toolId", &BackupSection::tool_id), wire::member("name", &BackupSection::name),
      wire::member("backupFolder", &BackupSection::folder), wire::member("target", &BackupSection::target),
      wire::member("backups", &BackupSection::backups));
}

// Whether `name` is TARGET.DIGITS.bak or TARGET.DIGITS-DIGITS.bak for the
// target file name `target_name`.
bool is_backup_name(std::string_view name, std::string_view target_name);

// Every backup folder of the writers, in catalogue order. A missing folder
// has no backups; only regular files (not links, with no other hard link)
// that match the pattern are listed.
Result<std::vector<BackupSection>> list_config_backups(const ConfigContext& context);

// With a file name: the backup's content (valid UTF-8) replaces the tool's file through
// replace_config_file (which backs up the current file first). Without one:
// the current file is backed up, then removed. Under `lock`; the file's
// changed, so no earlier configure_tool of it can be undone afterwards.
Result<tools::ToolActionResult> restore_config_backup(const ConfigContext& context, ConfigWriteLock& lock,
                                                      std::string_view tool_id,
                                                      const std::optional<std::string>& file_name);

// Undoes the tool's last configure_tool of this process (the record `lock`
// keeps): its backup replaces the file as restore_config_backup does, or,
// when that write made the file, the file is backed up and removed; that
// needs `confirmed_removal`, without which the answer is the question to ask
// (removal_question). The record is forgotten once the write is undone.
// Fails with "没有可撤销的配置写入" when there is none. Under `lock`.
Result<tools::ToolActionResult> undo_config_write(const ConfigContext& context, ConfigWriteLock& lock,
                                                  std::string_view tool_id, bool confirmed_removal);

// The failure of an unconfirmed undo that would remove the file `target`: the
// question the interface puts to the user before it confirms.
std::string removal_question(std::string_view target);

// A backup and the current file, both with every secret masked.
struct BackupComparison {
  std::string target;
  std::string backup;
  std::optional<std::string> current;       // nothing when there is no current file or it cannot be shown
  std::optional<std::string> current_note;  // why the current file cannot be shown
};
constexpr auto wire_description(wire::Of<BackupComparison> /*tag*/) {
  return wire::record("BackupComparison",
                      "A backup and the current file, every secret masked; current is null without a file or when it "
                      "cannot be shown, and currentNote then says why.",
                      wire::member("target", &BackupComparison::target),
                      wire::member("backup", &BackupComparison::backup),
                      wire::member("current", &BackupComparison::current),
                      wire::member("currentNote", &BackupComparison::current_note));
}

// Texts are compared up to this size (each side): the masked texts and
// their comparison stay small enough for the page.
inline constexpr std::uint64_t kMaxCompareBytes = std::uint64_t{1024} * 1024U;

// Reads the backup `file_name` of the tool (valid UTF-8, at most
// kMaxCompareBytes) and the current file, and masks both. A current file
// that cannot be shown (not a regular file, too large, not UTF-8, not
// readable) leaves the backup alone, with a note saying why.
Result<BackupComparison> compare_config_backup(const ConfigContext& context, std::string_view tool_id,
                                               const std::string& file_name);

// The tool's backup folder when it exists ("还没有备份" otherwise).
Result<std::string> existing_backup_folder(const ConfigContext& context, std::string_view tool_id);

}  // namespace velmar::toolconfig
