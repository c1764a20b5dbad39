#include "native/toolconfig/disconnect.hpp"

#include <map>

#include "native/support/i18n.hpp"
#include "native/support/path.hpp"
#include "native/support/text.hpp"
#include "native/toolconfig/members.hpp"
#include "native/toolconfig/replace.hpp"
#include "native/toolconfig/write_record.hpp"

namespace velmar::toolconfig {

namespace {

constexpr std::string_view kNothingOfOurs = i18n::N_("没有本应用写入的 VELMAR 配置可断开");

// The backups a disconnect puts values back from, each read once.
class BackupTexts {
 public:
  // TakeOut keeps pointers to the strings held here, so this object must live until
  // take_out_members has run. Map nodes do not move on insertion, which keeps earlier pointers
  // good while further backups are read.
  BackupTexts(const ConfigContext& context, std::string folder) : context_(context), folder_(std::move(folder)) {}

  // The backup's text; nullptr when it cannot be read (gone, not a regular
  // file, not UTF-8): its members are then taken out instead.
  const std::string* text(const std::string& name) {
    // A failed read stays in the map as an empty optional, so a second member naming the same
    // backup gets nullptr without another read.
    auto [slot, fresh] = texts_.try_emplace(name);
    if (fresh) {
      auto content = context_.fs.read_file_no_follow(path::join(folder_, name), kMaxConfigBytes);
      if (content && text::is_valid_utf8(*content)) slot->second = std::move(*content);
    }
    return slot->second ? &*slot->second : nullptr;
  }

 private:
  const ConfigContext& context_;
  std::string folder_;
  std::map<std::string, std::optional<std::string>> texts_;
};

std::string named_members(const std::vector<MemberPath>& paths) {
  std::string names;
  for (const MemberPath& path : paths) {
    if (!names.empty()) names += i18n::tr("、");
    names += text::lossy_utf8(member_display(path));
  }
  return names;
}

}  // namespace

Result<tools::ToolActionResult> disconnect_tool(const ConfigContext& context, ConfigWriteLock& lock,
                                                std::string_view tool_id) {
  return lock.run([&]() -> Result<tools::ToolActionResult> {
    const tools::ToolEntry* tool = tools::find_tool(tool_id);
    const WriterEntry* writer = tool != nullptr ? writer_of(*tool) : nullptr;
    if (writer == nullptr || !writes_a_file(*writer) || !tool->config_target)
      return fail(i18n::tr("该工具尚未提供配置适配器"));
    TRY_LET(target, config_file_path(context, *tool->config_target));
    TRY(recover_interrupted_replacement(context, target));
    TRY_LET(current, read_existing_config(context.fs, target));
    if (!current) return fail(i18n::tr(kNothingOfOurs));
    TRY_LET(members, read_members(writer->format, current));
    auto folder = backup_directory(context, writer->backup_folder);
    if (!folder) return fail(i18n::tr("无法确定应用数据目录"));

    const RecordBook book = load_record_book(context, *writer, target);
    BackupTexts backups(context, *folder);
    TakeOut plan;
    std::vector<MemberPath> changed;
    std::vector<MemberPath> without_backup;
    // Only a member that still holds what we wrote makes the file ours to
    // disconnect; what we took out is put back only alongside one.
    bool ours_left = false;
    for (const RecordedMember& member : book.current.members) {
      if (!holds_what_we_wrote(member, members)) {
        // A member we took out that is there again is not one we wrote.
        if (member.digest) changed.push_back(member.path);
        continue;
      }
      if (member.digest) ours_left = true;
      // A member we took out goes back only into the table it came from.
      if (!member.digest && !may_put_back(book.current, member, members)) continue;
      const std::string* before = member.before ? backups.text(*member.before) : nullptr;
      if (before != nullptr) {
        plan.put_back.push_back({member.path, before});
      } else if (member.digest) {
        // The value it had before is in a backup that is gone: ours goes,
        // and the user hears of it.
        if (member.before) without_backup.push_back(member.path);
        plan.remove.push_back(member.path);
      }
    }
    if (!ours_left) return fail(i18n::tr(kNothingOfOurs));
    plan.made_tables = book.current.made_tables;
    plan.made_headers = book.current.made_headers;

    TRY_LET(text, take_out_members(writer->format, *current, plan, written_config_bound()));

    std::optional<std::string> backup;
    if (text) {
      TRY_LET(replaced, replace_config_file(context, writer->backup_folder, target, *text));
      backup = std::move(replaced);
    } else {
      // Nothing but ours was in it: the file goes, after its backup.
      auto status = context.fs.status(target);
      if (!status) return fail(i18n::tr("读取配置失败：") + status.error().text);
      TRY_LET(made, back_up_config_file(context, writer->backup_folder, target, status->mode & kKeptModeBits));
      backup = std::move(made);
      if (platform::FileResult<> removed = context.fs.remove(target); !removed) {
        return fail(i18n::tr("移除配置失败：") + removed.error().text);
      }
      (void)context.fs.sync_directory(path::parent(target));
    }
    std::optional<std::string> backup_name;
    if (backup) backup_name = std::string(path::file_name(*backup));
    note_config_forget(context, *writer, target, backup_name);
    lock.forget_writes_of(target);
    lock.remember_write(tool_id, LastWrite{target, backup_name});

    tools::ToolActionResult result;
    result.message =
        (text ? i18n::tr("已断开 VELMAR：") : i18n::tr("已断开 VELMAR，并移除了只含 VELMAR 配置的文件：")) +
        text::lossy_utf8(target);
    std::string details;
    if (!changed.empty()) details = i18n::tr("以下项在应用外修改过，未改动：") + named_members(changed);
    if (!without_backup.empty()) {
      if (!details.empty()) details += i18n::tr("；");
      details += i18n::tr("以下项原来的值所在的备份已不存在，已移除：") + named_members(without_backup);
    }
    if (!details.empty()) result.details = std::move(details);
    result.changed_files.push_back(text::lossy_utf8(target));
    return result;
  });
}

}  // namespace velmar::toolconfig
